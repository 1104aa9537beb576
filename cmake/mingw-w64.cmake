# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX threads).
# The libraries come from scripts/windows-deps, whose prefix is passed as
# -DTARVOLIN_WINDOWS_DEPS=DIR (scripts/test windows does it). Everything is
# linked statically, so the programs are single .exe files.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVOLIN_WINDOWS_DEPS)
if(NOT TARVOLIN_WINDOWS_DEPS AND DEFINED ENV{TARVOLIN_WINDOWS_DEPS})
  set(TARVOLIN_WINDOWS_DEPS $ENV{TARVOLIN_WINDOWS_DEPS})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${TARVOLIN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built libraries, never the build machine's.
if(TARVOLIN_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} "${TARVOLIN_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# Vista's API level or later is not enough for the calls the platform module
# makes (GetUserPreferredUILanguages, SHGetKnownFolderPath): Windows 10.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
