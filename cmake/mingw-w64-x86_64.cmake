# Cross-compiles skev.exe for 64-bit Windows with Debian's mingw-w64
# (package g++-mingw-w64-x86-64-posix). The executables are linked statically,
# the C++ runtime and winpthreads included, so that skev.exe runs on its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SKEV_MINGW_TRIPLE x86_64-w64-mingw32)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${SKEV_MINGW_TRIPLE}-g++-posix)
endif()
set(CMAKE_RC_COMPILER ${SKEV_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SKEV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release skev.exe is a download: no symbols in it.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
