# Areas of the program and the layering between them.
#
# Every folder of src/ is an area: a static library named quillon_<area> built from src/<area>/*.cpp
# (the core, without Qt) and, when the area has a qt/ folder, a second one, quillon_<area>_qt, built
# from src/<area>/qt/*.cpp (its Qt views). A file includes another area's header as
# "area/File.hpp" or "area/qt/File.hpp". An area is given no include root of its own with all of
# src/ in it: each area has a folder in the build tree that holds one symbolic link,
# <area> -> src/<area>, and a target sees only the folders of itself and of the areas it links
# (directly or through them). An area's views link its core and the views of the areas it names,
# so they are layered like the cores: an include of an area not named below, such as a lower area
# (core or view) reaching up into a higher one, fails to build with "No such file". Every header of
# an area, core or view, is also compiled on its own with the area's include roots, so a header
# that reaches up fails as well, even where no source of the area includes it. An include by a path
# relative to the including file (`#include "../other/File.hpp"`), which would pass round the
# include roots, is refused by a check that runs before the area builds
# (cmake/QuillonIncludeCheck.cmake).
#
# Adding an area: create src/<area>/ and add one line in the root CMakeLists.txt, below the areas
# it uses, for example
#     quillon_area(store DEPENDS common platform results LIBRARIES SQLite::SQLite3 Threads::Threads)
# then add quillon_<area> to quillon_core's list (and quillon_<area>_qt, if it has views, to
# quillon_ui's). DEPENDS names the areas this one may include; LIBRARIES names outside libraries
# its core links, VIEW_LIBRARIES those its views link besides QUILLON_VIEW_LIBRARIES (the ones
# every view links; when that is empty, views are built without moc). Areas may be named in any
# order among the dependencies; CMake resolves the transitive closure.
#
# QUILLON_AREA_SOURCE_ROOT (default: src/ of the project) and QUILLON_AREA_INCLUDE_ROOT (default:
# layers/ in the build tree) say where the areas are and where their include folders go.

set(QUILLON_INCLUDE_CHECK ${CMAKE_CURRENT_LIST_DIR}/QuillonIncludeCheck.cmake)

# One translation unit per header of `headers`: the header alone, as `prefix`/<name>.hpp, with the
# include roots of the target it is added to. The units' paths are put in `out`.
function(quillon_header_checks out folder prefix headers)
    set(checks)
    foreach(header ${headers})
        get_filename_component(stem ${header} NAME_WE)
        set(check ${CMAKE_CURRENT_BINARY_DIR}/layer-checks/${folder}/${stem}.cpp)
        file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${prefix}/${stem}.hpp\"\n")
        list(APPEND checks ${check})
    endforeach()
    set(${out} ${checks} PARENT_SCOPE)
endfunction()

function(quillon_area name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;LIBRARIES;VIEW_LIBRARIES")
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "quillon_area(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT QUILLON_AREA_SOURCE_ROOT)
        set(QUILLON_AREA_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)
    endif()
    if(NOT QUILLON_AREA_INCLUDE_ROOT)
        set(QUILLON_AREA_INCLUDE_ROOT ${PROJECT_BINARY_DIR}/layers)
    endif()
    set(folder ${QUILLON_AREA_SOURCE_ROOT}/${name})
    if(NOT IS_DIRECTORY ${folder})
        message(FATAL_ERROR "quillon_area(${name}): no folder ${folder}")
    endif()

    set(root ${QUILLON_AREA_INCLUDE_ROOT}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)

    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.hpp)
    file(GLOB view_sources CONFIGURE_DEPENDS ${folder}/qt/*.cpp)
    file(GLOB view_headers CONFIGURE_DEPENDS ${folder}/qt/*.hpp)
    quillon_header_checks(checks ${name} ${name} "${headers}")

    # The include rule, checked over the area's sources and views before either is compiled.
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer-checks/${name}/includes.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DSTAMP=${stamp} -P ${QUILLON_INCLUDE_CHECK}
        DEPENDS ${sources} ${headers} ${view_sources} ${view_headers} ${QUILLON_INCLUDE_CHECK}
        COMMENT "Checking the includes of ${name}" VERBATIM)
    add_custom_target(quillon_${name}_includes DEPENDS ${stamp})

    set(target quillon_${name})
    add_library(${target} STATIC ${sources} ${checks})
    add_dependencies(${target} quillon_${name}_includes)
    target_include_directories(${target} PUBLIC ${root})
    set(links)
    foreach(dependency ${arg_DEPENDS})
        list(APPEND links quillon_${dependency})
    endforeach()
    target_link_libraries(${target} PUBLIC ${links} ${arg_LIBRARIES})
    if(TARGET quillon_warnings)
        target_link_libraries(${target} PRIVATE quillon_warnings)
    endif()

    if(NOT view_sources AND NOT view_headers)
        return()
    endif()
    # The views: over the area's core and the views of the areas it names, nothing higher.
    quillon_header_checks(view_checks ${name}_qt ${name}/qt "${view_headers}")
    set(view_target quillon_${name}_qt)
    add_library(${view_target} STATIC ${view_sources} ${view_headers} ${view_checks})
    add_dependencies(${view_target} quillon_${name}_includes)
    set(view_links ${target})
    foreach(dependency ${arg_DEPENDS})
        if(IS_DIRECTORY ${QUILLON_AREA_SOURCE_ROOT}/${dependency}/qt)
            list(APPEND view_links quillon_${dependency}_qt)
        endif()
    endforeach()
    target_link_libraries(${view_target} PUBLIC ${view_links} ${QUILLON_VIEW_LIBRARIES} ${arg_VIEW_LIBRARIES})
    if(QUILLON_VIEW_LIBRARIES)
        set_target_properties(${view_target} PROPERTIES AUTOMOC ON)
    endif()
    if(TARGET quillon_warnings)
        target_link_libraries(${view_target} PRIVATE quillon_warnings)
    endif()
endfunction()
