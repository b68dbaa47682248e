# What the mingw-w64 toolchain files share; they set VANTREL_MINGW_TRIPLE (the compiler's target)
# and VANTREL_WINE_ARCH (win64 or win32: which Wine runs the programs) and include this file.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model, for std::thread and std::mutex.
set(CMAKE_C_COMPILER ${VANTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthreads linked in, so a program needs no DLL of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs run under Wine: ctest, test discovery and build steps that run a built program. The
# Wine prefix is the build folder's wine/ (see wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine ${VANTREL_WINE_ARCH})

# Header-only CLI11 comes from the build machine (see cross/CLI11Config.cmake).
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/cross CACHE PATH "CLI11 for the cross build")
# So do the header-only Boost libraries, Asio and Beast (see cross/BoostConfig.cmake).
set(Boost_DIR ${CMAKE_CURRENT_LIST_DIR}/cross CACHE PATH "Boost for the cross build")
