# Cross build for 64-bit Windows with mingw-w64, for the Win32 host and its tests.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DONDREL_HOST_ONLY=ON -DONDREL_GTEST_SOURCE_DIR=/usr/src/googletest
# The posix flavour of the compiler is the one whose std::thread works. Everything links
# statically: a dynamically linked program exits with code 53 under Wine when a runtime DLL
# is missing, and prints nothing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONDREL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONDREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONDREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ONDREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ONDREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs through Wine. The 64-bit loader is called directly: the
# "wine" wrapper warns about a missing 32-bit Wine on every start.
find_program(ONDREL_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ONDREL_WINE)
  find_program(ONDREL_WINE NAMES wine64 wine)
endif()
if(ONDREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ONDREL_WINE})
endif()
