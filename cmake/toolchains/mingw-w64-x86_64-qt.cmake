# Cross-build of the Windows program: Debian's posix-model mingw-w64 with the
# Qt that scripts/qt-mingw.sh builds for it. Its folder comes from the cache
# variable OSTRID_QT_MINGW_PREFIX or else the environment variable of that
# name. Qt's own toolchain file finds Qt there and loads the compilers'; the
# tools that run at build time (moc, rcc, uic) are the machine's own Qt's.
if(NOT OSTRID_QT_MINGW_PREFIX)
  set(OSTRID_QT_MINGW_PREFIX "$ENV{OSTRID_QT_MINGW_PREFIX}")
endif()
set(ostrid_qt_toolchain "${OSTRID_QT_MINGW_PREFIX}/lib/cmake/Qt6/qt.toolchain.cmake")
if(NOT EXISTS "${ostrid_qt_toolchain}")
  message(FATAL_ERROR "No Qt for mingw-w64 at '${OSTRID_QT_MINGW_PREFIX}': set OSTRID_QT_MINGW_PREFIX "
    "to the folder that scripts/qt-mingw.sh prints (scripts/windows-app.sh does it).")
endif()
set(OSTRID_QT_MINGW_PREFIX "${OSTRID_QT_MINGW_PREFIX}" CACHE PATH "Qt for mingw-w64, from scripts/qt-mingw.sh")
# The compiler checks load this file again and see only what is listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTRID_QT_MINGW_PREFIX)

set(QT_CHAINLOAD_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-posix.cmake)
set(QT_HOST_PATH /usr CACHE PATH "The build machine's Qt, for the build tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
  "The build machine's Qt CMake packages")
include("${ostrid_qt_toolchain}")
