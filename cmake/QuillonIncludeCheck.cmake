# The include rule of the sources, run at build time for each area (cmake/QuillonArea.cmake):
# every #include names a file from an include root ("area/File.hpp"), never by a path relative to
# the including file. A path with a "." or ".." part, or an absolute one, would reach any folder
# of src/ from any other and so pass round the layering, so it is refused here, with the file of
# each such include.
# Run with -DFOLDER=<area folder> -DSTAMP=<file written when every include keeps the rule>.
cmake_minimum_required(VERSION 3.25)
file(GLOB files ${FOLDER}/*.cpp ${FOLDER}/*.hpp ${FOLDER}/qt/*.cpp ${FOLDER}/qt/*.hpp)
set(refused)
foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
            set(path "${CMAKE_MATCH_1}")
            if(path MATCHES "^/" OR path MATCHES "(^|/)\\.\\.?(/|$)")
                string(APPEND refused "${file}: relative include \"${path}\": include it as \"area/File.hpp\"\n")
            endif()
        endif()
    endforeach()
endforeach()
if(refused)
    # As it stands (a fatal error's text would be wrapped), then the failure.
    message(NOTICE "${refused}")
    message(FATAL_ERROR "relative includes in ${FOLDER}")
endif()
file(TOUCH ${STAMP})
