# Cross toolchain for the Windows build: Debian's MinGW-w64 with the posix
# thread model (Qt 6 needs std::thread and std::mutex, which the win32 model
# of GCC 12 lacks). Programs come from the build machine; headers and
# libraries only from the cross sysroot and the prefixes in
# CMAKE_FIND_ROOT_PATH (scripts/windows adds its own cache of Qt and curl).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
