# Shared part of the mingw-w64 toolchain files; `quorvex_mingw_triplet` names the target.
set(CMAKE_C_COMPILER ${quorvex_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quorvex_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${quorvex_mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${quorvex_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests of the cross build run under Wine when it is installed.
find_program(QUORVEX_WINE wine)
if(QUORVEX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEX_WINE})
endif()
