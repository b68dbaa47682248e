# Tests of the FlightGear endpoint, its UDP socket and session recording (included by
# tests/platform/CMakeLists.txt). The real FlightGear capture is in tests/data.
get_filename_component(VANTREL_TEST_DATA_DIR "${CMAKE_CURRENT_LIST_DIR}/../data" ABSOLUTE)
get_filename_component(VANTREL_FLIGHTGEAR_DATA_DIR "${CMAKE_CURRENT_LIST_DIR}/../../res/flightgear" ABSOLUTE)

set(_fg_dir ${CMAKE_CURRENT_LIST_DIR})
vantrel_add_test(vantrel_flightgear_tests
  SOURCES ${_fg_dir}/FlightGearPacketTest.cpp ${_fg_dir}/FlightGearEndpointTest.cpp
          ${_fg_dir}/FlightGearSessionTest.cpp
  LIBS vantrel_simconnect)
target_compile_definitions(vantrel_flightgear_tests PRIVATE
  VANTREL_TEST_DATA_DIR="${VANTREL_TEST_DATA_DIR}")
target_sources(vantrel_flightgear_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/Wine.cpp)

vantrel_add_test(vantrel_session_recorder_tests
  SOURCES ${_fg_dir}/SessionRecorderTest.cpp
  LIBS vantrel_simconnect)

# Against a real FlightGear under Xvfb: minutes long, so only on request, and labelled "slow"
# (ctest -L slow). It skips itself when FlightGear is not installed.
option(VANTREL_SLOW_TESTS "Build and register the slow tests (a real FlightGear run)" OFF)
if(VANTREL_SLOW_TESTS AND NOT WIN32)
  add_executable(vantrel_flightgear_live_tests ${_fg_dir}/FlightGearLiveTest.cpp)
  target_link_libraries(vantrel_flightgear_live_tests PRIVATE
    vantrel_simconnect GTest::gtest GTest::gtest_main vantrel_warnings)
  target_compile_definitions(vantrel_flightgear_live_tests PRIVATE
    VANTREL_FLIGHTGEAR_DATA_DIR="${VANTREL_FLIGHTGEAR_DATA_DIR}")
  gtest_discover_tests(vantrel_flightgear_live_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS slow TIMEOUT 600)
endif()

# The program at its default tick, recording what it gets over UDP while the capture is sent at
# its own pace: rows dated by their packets' arrival. Half a minute of real time; POSIX only (the
# Windows socket keeps no arrival stamps).
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  find_program(VANTREL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(VANTREL_SYSTEM_PYTHON)
    add_test(NAME FlightGearRecord.RowsCarryTheirPacketsArrival
      COMMAND ${VANTREL_SYSTEM_PYTHON} ${_fg_dir}/flightgear_record_test.py --vantrel $<TARGET_FILE:vantrel>
              --capture ${VANTREL_TEST_DATA_DIR}/flightgear-c172p-ksfo.packets --seconds 40)
    set_tests_properties(FlightGearRecord.RowsCarryTheirPacketsArrival PROPERTIES TIMEOUT 120)
  endif()
endif()
