# Cross build for 64-bit Windows with mingw-w64; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside oxbrel.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(OXBREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(OXBREL_WINE NAMES wine64 wine)
# Wine without address randomisation: Debian's loader has no preloader, so
# a randomised heap now and then covers the address every Windows process
# needs for its shared user data (0x7ffe0000), and that start fails with
# "Internal error." (about one in 8,000). Wine's processes inherit the
# setting from the one started here; nothing else runs without it.
find_program(OXBREL_SETARCH setarch)
if(OXBREL_SETARCH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OXBREL_SETARCH} x86_64 -R ${OXBREL_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OXBREL_WINE})
endif()
