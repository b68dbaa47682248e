# Tests of our dialog framework, its headless back end and the console panel's driver.
vantrel_add_test(vantrel_window_framework_tests SOURCES WindowFrameworkTest.cpp LIBS vantrel_window)
vantrel_add_test(vantrel_headless_backend_tests SOURCES HeadlessBackendTest.cpp LIBS vantrel_window)
vantrel_add_test(vantrel_console_panel_tests
  SOURCES ConsolePanelTest.cpp ${PROJECT_SOURCE_DIR}/app/ConsolePanel.cpp
  LIBS vantrel_window)
