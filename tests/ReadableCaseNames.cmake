# Fails when a GoogleTest program lists a parameterised case by its index alone ("Suite.Test/3") or
# prints a parameter as its bytes ("GetParam() = 104-byte object <38-1E ...>"), which differ between
# builds. Run as: cmake -DPROGRAM=<test program> -P ReadableCaseNames.cmake
execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(bad "")
foreach(line IN LISTS lines)
    if(line MATCHES "byte object" OR line MATCHES "^  [^ ]*/[0-9]+( |$)")
        string(APPEND bad "\n${line}")
    endif()
endforeach()
if(bad)
    message(FATAL_ERROR "cases without a readable name or printer:${bad}")
endif()
