# The desktop side of an installation (launcher, icons, AppStream metainfo, documentation) and the
# Debian package, built from the same build tree with `cpack -G DEB`.
#
# The project has no web home yet, so the metainfo names no home page and no screenshot (an
# address that does not answer fails `appstreamcli validate` wherever it can reach the network).
# QUILLON_APP_ID, the reverse-DNS name of the launcher and the metainfo, stays as it is: desktops
# and stored settings know the program by it.
set(QUILLON_APP_ID "org.example.quillon.Quillon" CACHE STRING "Reverse-DNS application id")

# The icon is drawn once, as SVG; the PNG sizes are rendered from it (librsvg2-bin).
find_program(QUILLON_RSVG_CONVERT rsvg-convert)
if(NOT QUILLON_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icons; tools/dev.sh installs it")
endif()
set(QUILLON_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/quillon.svg)
set(QUILLON_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUILLON_ICON_PNGS)
foreach(size ${QUILLON_ICON_SIZES})
    set(folder ${PROJECT_BINARY_DIR}/icons/${size}x${size})
    add_custom_command(OUTPUT ${folder}/quillon.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${QUILLON_RSVG_CONVERT} -w ${size} -h ${size} -o ${folder}/quillon.png ${QUILLON_ICON_SVG}
        DEPENDS ${QUILLON_ICON_SVG}
        COMMENT "Rendering the ${size}x${size} icon"
        VERBATIM)
    list(APPEND QUILLON_ICON_PNGS ${folder}/quillon.png)
    install(FILES ${folder}/quillon.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${QUILLON_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The Qt windows show the same icon, from the PNGs compiled into the frame's views.
qt_add_resources(quillon_app_qt quillon_icons PREFIX /quillon/icons BASE ${PROJECT_BINARY_DIR}/icons
    FILES ${QUILLON_ICON_PNGS})
target_compile_definitions(quillon_app_qt PUBLIC QUILLON_APP_ID="${QUILLON_APP_ID}")

set(QUILLON_DESKTOP_FILE ${PROJECT_BINARY_DIR}/packaging/${QUILLON_APP_ID}.desktop)
set(QUILLON_METAINFO_FILE ${PROJECT_BINARY_DIR}/packaging/${QUILLON_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/quillon.desktop ${QUILLON_DESKTOP_FILE} COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/quillon.metainfo.xml.in ${QUILLON_METAINFO_FILE} @ONLY)
install(FILES ${QUILLON_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QUILLON_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The dashboard as a service of the user whose results it shows (systemctl --user enable --now
# quillon-serve); docs/dashboard.md tells how to set it up for a lab.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quillon-serve.service DESTINATION lib/systemd/user)

# The README keeps its links: docs/ sits beside it. The licence is the package's copyright file.
set(QUILLON_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillon)
install(FILES README.md DESTINATION ${QUILLON_DOC_DIR})
# The record's schema (report.schema.json) travels with the pages that link to it.
file(GLOB QUILLON_DOC_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png
    ${PROJECT_SOURCE_DIR}/docs/*.json)
install(FILES ${QUILLON_DOC_FILES} DESTINATION ${QUILLON_DOC_DIR}/docs)
# The worked example of docs/scripts.md: the files it adds, beside the page.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/examples DESTINATION ${QUILLON_DOC_DIR}/docs OPTIONAL)
install(FILES install/license.txt DESTINATION ${QUILLON_DOC_DIR} RENAME copyright)

# The Debian package: quillon_<version>_amd64.deb, its dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR "The Quillon authors")
set(CPACK_PACKAGE_CONTACT "The Quillon authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Verify radio Test Sets on a GPIB instrument bench")
set(CPACK_PACKAGE_DESCRIPTION "Quillon finds a spectrum analyzer, a signal generator and a radio Test Set on a GPIB bench
through VISA, identifies the Test Set and runs its tests and sequences, judging every
measurement against its limits, saving, logging and printing the reports. A simulated bench,
a VISA library of its own, stands in where no instruments are connected.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Printing goes through CUPS; the desktop finds the launcher without any of these.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, printer-driver-cups-pdf")
# libcrypto (report digests) is loaded when first used, so dpkg-shlibdeps cannot see it; it is
# needed all the same, to give each saved report its digest.
# The dashboard (quillon serve) serves the chart library of libjs-chart.js from where that package
# installs it (share/quillon/web/chart.js is a link to it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, libjs-chart.js")
# The PostgreSQL client is loaded only for a PostgreSQL results store, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpq5")
set(CPACK_STRIP_FILES ON)
include(CPack)
