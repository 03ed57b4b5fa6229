# The development package as a program outside the repository uses it: installs the build's
# development component into PREFIX, configures examples/embed (EXAMPLE) in WORK with the build's
# toolchain and find_package(Quillora) from PREFIX, builds it, and runs it under Wine (EMULATOR)
# beside the stand-in engine (ENGINE), which must report the view at the size of the resized window.
function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${out}${err}")
    endif()
endfunction()

set(prefix ${WORK}/prefix)
set(binary ${WORK}/build)
file(REMOVE_RECURSE ${WORK})

run("installing the development component"
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component development)
# Our build's warnings stay ours: the exported targets carry none of them.
file(GLOB exports ${prefix}/lib/cmake/Quillora/QuilloraTargets*.cmake)
foreach(export IN LISTS exports)
    file(READ ${export} text)
    if(text MATCHES "quillora_warnings|-Werror")
        message(FATAL_ERROR "${export} passes the build's warnings on")
    endif()
endforeach()

run("configuring the example"
    ${CMAKE_COMMAND} -S ${EXAMPLE} -B ${binary} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${prefix})
# The package found is the one just installed, not one elsewhere on the machine.
file(STRINGS ${binary}/CMakeCache.txt found REGEX "^Quillora_DIR:")
if(NOT found STREQUAL "Quillora_DIR:PATH=${prefix}/lib/cmake/Quillora")
    message(FATAL_ERROR "the example found ${found}, not the package in ${prefix}")
endif()
run("building the example" ${CMAKE_COMMAND} --build ${binary})

file(COPY ${ENGINE} DESTINATION ${binary})
# Into files, not pipes: the desktop process that Wine may start for the example's window inherits
# the output and would hold a pipe open for seconds after the example has ended.
execute_process(COMMAND ${EMULATOR} ${binary}/embed_example.exe RESULT_VARIABLE result
                OUTPUT_FILE ${WORK}/example.out ERROR_FILE ${WORK}/example.err)
file(READ ${WORK}/example.out output)
if(NOT result EQUAL 0)
    file(READ ${WORK}/example.err errors)
    message(FATAL_ERROR "running the example failed (${result}):\n${output}${errors}")
endif()
if(NOT output MATCHES "view \"embed-example\": ([0-9]+) x ([0-9]+) in a client area of ([0-9]+) x ([0-9]+)\n")
    message(FATAL_ERROR "the example printed:\n${output}")
endif()
# The window was bound 640 pixels wide and then widened to 800: a client area wider than 640 shows
# that the resize happened, the same size from the engine that it reached the view.
if(NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_3 OR NOT CMAKE_MATCH_2 EQUAL CMAKE_MATCH_4 OR NOT CMAKE_MATCH_3 GREATER 640)
    message(FATAL_ERROR "the view does not have the resized window's size: ${output}")
endif()
message(STATUS "example: ${output}")
