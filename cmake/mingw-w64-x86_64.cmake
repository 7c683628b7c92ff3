# Cross build for 64-bit Windows with mingw-w64 (the posix thread model,
# which GoogleTest needs), run on this machine under wine:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win && ctest --test-dir build-win
#
# Executables are linked statically, so they need no DLLs beside them.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DOVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DOVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DOVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DOVO_MINGW_TRIPLE}-windres)

# Headers and libraries come from the target's root only; tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DOVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests and other programs of the build run under wine, in a prefix of
# their own inside the build tree.
set(DOVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix ${DOVO_WINEPREFIX})
