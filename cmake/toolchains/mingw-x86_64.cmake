# Cross build of the 64-bit Windows program with Debian's mingw-w64. The -posix compiler
# variants carry std::thread and std::mutex; everything is linked statically so that the
# .exe needs no DLLs beside the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quorvex_mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
