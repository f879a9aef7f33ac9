# Cross-compiles for Windows x64 with Debian's mingw-w64 (posix thread model).
#
# QUELLON_WINDOWS_DEPS names the prefix where the cross-built libpng,
# libjpeg-turbo and hidapi are installed; it is searched before mingw's own
# sysroot. The host's JUCE is used for its CMake functions and juceaide, so
# JUCE_DIR has to be passed explicitly.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELLON_MINGW_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QUELLON_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELLON_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELLON_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUELLON_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUELLON_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compile projects get their own cache, so pass the deps prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUELLON_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${QUELLON_WINDOWS_DEPS} /usr/${QUELLON_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically, so prefer archives over import libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)
set(ZLIB_USE_STATIC_LIBS ON)
