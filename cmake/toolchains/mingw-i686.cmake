# Cross build of the 32-bit Windows program with Debian's mingw-w64 (see
# mingw-x86_64.cmake). Without the i386 Wine a 32-bit .exe exits 0 and prints nothing;
# the tests of a cross build pass only on Google Test's own summary, so such a run fails.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(quorvex_mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
