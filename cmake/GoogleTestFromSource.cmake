# GoogleTest built from Debian's sources (package googletest, /usr/src/googletest) for a target
# that has no prebuilt one, such as the mingw-w64 cross build. Gives the GTest::gtest and
# GTest::gtest_main targets find_package(GTest) would, with the gmock headers on GTest::gtest.
set(VANTREL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for targets without a prebuilt GoogleTest")
if(NOT EXISTS ${VANTREL_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest for this target: neither a prebuilt GoogleTest nor its sources in "
                      "${VANTREL_GOOGLETEST_SOURCE_DIR} (Debian: apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${VANTREL_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
target_include_directories(gtest SYSTEM INTERFACE ${VANTREL_GOOGLETEST_SOURCE_DIR}/googlemock/include)
