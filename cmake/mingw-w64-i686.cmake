# Cross-compiles Vantrel for 32-bit Windows (for the 32-bit client library of FSX) with Debian's
# mingw-w64; the built programs run under Debian's wine32 (i386 architecture):
#   cmake -S . -B build/windows32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DVANTREL_WX=OFF
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANTREL_MINGW_TRIPLE i686-w64-mingw32)
set(VANTREL_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
