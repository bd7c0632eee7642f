# toolchain-mingw.cmake - cross build for 64-bit Windows with Debian's
# MinGW-w64 (packages g++-mingw-w64-x86-64 and binutils-mingw-w64-x86-64).
#
# Every program is linked statically (C and C++ runtime included), so the
# .exe files run on a bare Windows or Wine with nothing but system DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLAXE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLAXE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${VORLAXE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${VORLAXE_MINGW_PREFIX}-windres)

# Headers and libraries of the target only; programs of the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${VORLAXE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets CMake run the built programs (add_test, custom commands) under Wine
# when it is there.
find_program(VORLAXE_WINE wine)
if(VORLAXE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VORLAXE_WINE})
endif()
