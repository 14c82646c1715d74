# Cross-building for Windows from Debian with MinGW-w64 (binutils-mingw-w64 and g++-mingw-w64-i686 or
# g++-mingw-w64-x86-64). Included by the toolchain file of each machine, which sets
# CMAKE_SYSTEM_PROCESSOR (i686 or x86_64) first; the MinGW triple follows from it.
set(CMAKE_SYSTEM_NAME Windows)
set(TESSEL_MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

# The posix thread model: the host's threads and locks need it; the runtime is linked statically, so
# no MinGW DLL travels with the programs.
find_program(CMAKE_C_COMPILER NAMES ${TESSEL_MINGW_TRIPLE}-gcc-posix ${TESSEL_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TESSEL_MINGW_TRIPLE}-g++-posix ${TESSEL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TESSEL_MINGW_TRIPLE}-windres REQUIRED)

# Libraries and headers for the target come from the MinGW sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
