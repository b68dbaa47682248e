# Tests of the X-Plane endpoint and its datagrams, against a stand-in X-Plane on loopback
# (tests/support/XPlaneStandin.h; included by tests/platform/CMakeLists.txt).
vantrel_add_test(vantrel_xplane_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XPlanePacketTest.cpp ${CMAKE_CURRENT_LIST_DIR}/XPlaneEndpointTest.cpp
  LIBS vantrel_simconnect)
