# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
# The programs carry the whole runtime (libgcc, libstdc++, winpthread), so
# that they run from any folder with nothing beside them. Tests and other
# built programs run under Wine (cmake/wine-run.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZEMPRAL_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix-threads variant has std::thread, std::mutex and friends.
find_program(CMAKE_CXX_COMPILER NAMES ${ZEMPRAL_MINGW_TRIPLE}-g++-posix ${ZEMPRAL_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${ZEMPRAL_MINGW_TRIPLE}-gcc-posix ${ZEMPRAL_MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${ZEMPRAL_MINGW_TRIPLE}-windres)
find_program(CMAKE_STRIP NAMES ${ZEMPRAL_MINGW_TRIPLE}-strip)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEMPRAL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows programs of the build run under Wine, in a Wine prefix of the build
# folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine")
