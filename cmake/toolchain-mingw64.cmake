# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread).
# scripts/build-windows passes this file; the programs run here under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SARNEL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SARNEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SARNEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SARNEL_MINGW_TRIPLE}-windres)
# Appended to, so that a consumer can name the folder its Sarnel was installed to as well.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${SARNEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# ctest runs the test programs through Wine, each judged by its GoogleTest summary.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-test)
