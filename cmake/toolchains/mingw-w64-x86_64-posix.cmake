# Cross-build for 64-bit Windows with Debian's mingw-w64 in the posix thread
# model, which Qt needs (std::thread, std::mutex); the program built with it
# ships libwinpthread-1.dll beside it.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OSTRID_MINGW_TRIPLET x86_64-w64-mingw32)
set(OSTRID_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
