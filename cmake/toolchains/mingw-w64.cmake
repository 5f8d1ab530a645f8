# Shared part of the mingw-w64 toolchain files; OSTRID_MINGW_TRIPLET names the
# target (x86_64-w64-mingw32 or i686-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships each compiler in a win32 and a posix thread model; the win32 one
# needs no winpthread DLL beside the library, the posix one is what Qt needs
# (OSTRID_MINGW_THREADS=posix).
if(NOT OSTRID_MINGW_THREADS)
  set(OSTRID_MINGW_THREADS win32)
endif()
find_program(CMAKE_C_COMPILER NAMES ${OSTRID_MINGW_TRIPLET}-gcc-${OSTRID_MINGW_THREADS} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OSTRID_MINGW_TRIPLET}-g++-${OSTRID_MINGW_THREADS} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OSTRID_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${OSTRID_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
