# Makes the user package (CPACK with CONFIG) and checks the ZIP: exactly the program, the engine,
# the page (every file of HTML_DIR), the README, the licence and how to run it, so none of the
# development package (headers, libraries, CMake files); and the program and engine in it are of
# the build's machine with the imports and exports check_binaries.cmake wants (its variables
# besides PROGRAM and ENGINE are passed through).
execute_process(COMMAND ${CPACK} --config ${CONFIG} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed (${result}):\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${ZIP} RESULT_VARIABLE result OUTPUT_VARIABLE listing)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot list ${ZIP}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
# Directories are listed as entries of their own; the files say it all.
list(FILTER listing EXCLUDE REGEX "/$")
list(SORT listing)

set(development ${listing})
list(FILTER development INCLUDE REGEX "^(include|lib)/|\\.(h|a|cmake)$")
if(development)
    message(FATAL_ERROR "the user package holds development files: ${development}")
endif()

get_filename_component(html_parent ${HTML_DIR} DIRECTORY)
file(GLOB_RECURSE page RELATIVE ${html_parent} ${HTML_DIR}/*)
set(expected Quillora.exe node.dll README.md LICENSE HOW-TO-RUN.txt ${page})
list(SORT expected)
if(NOT listing STREQUAL expected)
    message(FATAL_ERROR "${ZIP} holds\n  ${listing}\nexpected\n  ${expected}")
endif()

set(unpacked ${WORK})
file(REMOVE_RECURSE ${unpacked})
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()
set(PROGRAM ${unpacked}/Quillora.exe)
set(ENGINE ${unpacked}/node.dll)
include(${CMAKE_CURRENT_LIST_DIR}/check_binaries.cmake)
