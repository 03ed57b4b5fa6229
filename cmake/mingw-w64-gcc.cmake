# Debian's mingw-w64 GCC for the machine that mingw_triple names (posix thread model, which the
# C++ standard library's threads and mutexes need).
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
