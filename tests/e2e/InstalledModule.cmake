# The program as `cmake --install` lays it out, in a prefix of its own, finds its desktop module:
# with a display named but unreachable it gets as far as opening it (the module loaded, GTK
# started), so it says "no display", not that the desktop window is not available.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P InstalledModule.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE install_errors)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${install_errors}")
endif()
file(WRITE "${PREFIX}/commands.txt" "show\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY DISPLAY=:65000 "${PREFIX}/bin/vantrel" --sim demo
  WORKING_DIRECTORY "${PREFIX}"
  INPUT_FILE "${PREFIX}/commands.txt"
  RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the installed program ended with ${code}: ${err}")
endif()
if(NOT err STREQUAL "vantrel: no display (cannot open display :65000): the console panel runs; type help\n")
  message(FATAL_ERROR "the installed program did not load its module: ${err}")
endif()
