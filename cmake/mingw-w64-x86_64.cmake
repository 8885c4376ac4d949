# Windows x86-64 with Debian's MinGW-w64 (package mingw-w64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(AVGBLEND_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
