# Cross build for 32-bit Windows, the module that 32-bit worker processes of
# the page host load. Same sources as the 64-bit build (cmake/mingw64.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# widl for a 32-bit (SYSKIND_WIN32) type library; cmake/widl.cmake falls back to
# the 64-bit widl and passes --win32 whenever pointers are 4 bytes.
set(VEXLO_WIDL i686-w64-mingw32-widl)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debug information in every Windows build: tools/package moves it out of
# the released files into separate ones.
set(CMAKE_CXX_FLAGS_INIT -g)
