# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads). Used for the
# dependencies and, chained behind Qt's own toolchain file, for the application.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTO_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELTO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELTO_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELTO_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# The dependencies' prefix comes first, then the mingw sysroot; host programs (moc, rcc) stay on
# the build machine.
if(NOT VELTO_WIN64_PREFIX AND DEFINED ENV{VELTO_WIN64_PREFIX})
  set(VELTO_WIN64_PREFIX "$ENV{VELTO_WIN64_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_WIN64_PREFIX)
set(CMAKE_FIND_ROOT_PATH ${VELTO_WIN64_PREFIX} /usr/${VELTO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows prefix, and static libraries need their private link lines.
if(VELTO_WIN64_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${VELTO_WIN64_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
endif()

# Test executables run under Wine.
find_program(VELTO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELTO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTO_WINE64})
endif()
