# 64-bit Windows programs built on Linux with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the posix thread model, which std::thread
# needs); their tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HISTO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HISTO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HISTO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${HISTO_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HISTO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and test discovery run the .exe files through Wine, quiet, in a
# prefix of the build directory's own (made on the first run). Debian's
# wine64 package puts its loader outside PATH.
find_program(HISTO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(HISTO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${HISTO_WINE})
endif()
