# Builds the fixture areas with the program's area function: the areas that keep the layering
# build; each area that includes a higher one, in its core or its views, or names a file by a
# relative path, fails to build, for that include.
# Run with -DMODULE=<QuillonArea.cmake> -DFIXTURE=<fixture source> -DWORK=<scratch folder>
#          -DGENERATOR=<generator> -DCXX=<compiler>.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${CXX} -DQUILLON_AREA_MODULE=${MODULE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring the fixture failed:\n${output}")
endif()

# target; expected outcome; file named in the build output; the refusal it must give
set(cases
    "all|builds|-|-"
    "quillon_upsource|fails|UpSource.cpp|high/High\\.hpp: No such file"
    "quillon_upheader|fails|UpHeader.hpp|high/High\\.hpp: No such file"
    "quillon_upview_qt|fails|UpView.hpp|high/qt/HighView\\.hpp: No such file"
    "quillon_relative|fails|Relative.cpp|relative include \"\\.\\./high/High\\.hpp\"")
foreach(case ${cases})
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 target)
    list(GET parts 1 expected)
    list(GET parts 2 where)
    list(GET parts 3 refusal)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target ${target}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "builds")
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "${target} should build:\n${output}")
        endif()
    else()
        if(result EQUAL 0)
            message(FATAL_ERROR "${target} built although it includes an area it does not name:\n${output}")
        endif()
        if(NOT output MATCHES "${refusal}" OR NOT output MATCHES "${where}")
            message(FATAL_ERROR "${target} failed, but not with \"${refusal}\" for ${where}:\n${output}")
        endif()
    endif()
    message(STATUS "${target}: ${expected} as expected")
endforeach()
