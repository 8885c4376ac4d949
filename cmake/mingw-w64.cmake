# Shared part of the MinGW-w64 toolchain files: Debian's cross compilers for
# the target named by AVGBLEND_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: GCC 12's win32 one has no std::mutex or std::thread,
# which GoogleTest and the tests use.
set(CMAKE_C_COMPILER ${AVGBLEND_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${AVGBLEND_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${AVGBLEND_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${AVGBLEND_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libgcc, libstdc++, winpthread) goes into the
# .exe, so it runs on a Windows machine with nothing installed; only system
# DLLs (kernel32, user32, gdi32, comdlg32, msvcrt) are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the cross-built tests under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine_run.py)
