# Debian's clang for the machine that mingw_triple names, against the mingw-w64 headers and the
# C++ library of Debian's mingw-w64 GCC (posix thread model).
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${mingw_triple})
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${mingw_triple})
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

file(GLOB mingw_gcc_dirs /usr/lib/gcc/${mingw_triple}/*-posix)
list(GET mingw_gcc_dirs 0 mingw_gcc_dir)
set(CMAKE_CXX_FLAGS_INIT "-isystem ${mingw_gcc_dir}/include/c++ -isystem ${mingw_gcc_dir}/include/c++/${mingw_triple}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${mingw_gcc_dir} -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-L${mingw_gcc_dir} -pthread")
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lstdc++ -lgcc -lgcc_eh -lpthread -Wl,--end-group")
# Harmless, so hidden: libstdc++'s read-only COMDATs (type names, type_info, npos) are clang's bytes plus GCC's padding.
set(CMAKE_CXX_LINKER_LAUNCHER bash -o pipefail -c [[("$@" 2>&1 >&3 | sed -e '/libstdc++.a([^)]*): duplicate section ..rdata.[^ ]* has different size$/d' >&2) 3>&1]] mingw-ld)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
