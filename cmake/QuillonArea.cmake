# Areas of the program and the layering between them.
#
# Every folder of src/ outside the Qt side is an area: a static library named quillon_<area> built
# from src/<area>/*.cpp. A file includes another area's header as "area/File.hpp". An area is given
# no include root of its own with all of src/ in it: each area has a folder in the build tree that
# holds one symbolic link, <area> -> src/<area>, and a target sees only the folders of itself and of
# the areas it links (directly or through them). An include of an area not named below, such as a
# lower area reaching up into a higher one, therefore fails to build with "No such file". Every
# header of an area is also compiled on its own with the area's include roots, so a header that
# reaches up fails as well, even where no source of the area includes it.
#
# Adding an area: create src/<area>/ and add one line in the root CMakeLists.txt, below the areas
# it uses, for example
#     quillon_area(store DEPENDS common platform results LIBRARIES SQLite::SQLite3 Threads::Threads)
# then add quillon_<area> to quillon_core's list. DEPENDS names the areas this one may include;
# LIBRARIES names outside libraries it links. Areas may be named in any order among the
# dependencies; CMake resolves the transitive closure.
#
# QUILLON_AREA_SOURCE_ROOT (default: src/ of the project) and QUILLON_AREA_INCLUDE_ROOT (default:
# layers/ in the build tree) say where the areas are and where their include folders go.

function(quillon_area name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "DEPENDS;LIBRARIES")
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
    # One translation unit per header: the header alone, with only this area's include roots.
    set(checks)
    foreach(header ${headers})
        get_filename_component(stem ${header} NAME_WE)
        set(check ${CMAKE_CURRENT_BINARY_DIR}/layer-checks/${name}/${stem}.cpp)
        file(CONFIGURE OUTPUT ${check} CONTENT "#include \"${name}/${stem}.hpp\"\n")
        list(APPEND checks ${check})
    endforeach()

    set(target quillon_${name})
    add_library(${target} STATIC ${sources} ${checks})
    target_include_directories(${target} PUBLIC ${root})
    set(links)
    foreach(dependency ${arg_DEPENDS})
        list(APPEND links quillon_${dependency})
    endforeach()
    target_link_libraries(${target} PUBLIC ${links} ${arg_LIBRARIES})
    if(TARGET quillon_warnings)
        target_link_libraries(${target} PRIVATE quillon_warnings)
    endif()
endfunction()
