# Tests of our dialog framework, its headless back end and the console panel's driver.
vantrel_add_test(window_framework_test SOURCES window_framework_test.cpp LIBS vantrel_window)
vantrel_add_test(headless_backend_test SOURCES headless_backend_test.cpp LIBS vantrel_window)
vantrel_add_test(console_panel_test
  SOURCES console_panel_test.cpp ${PROJECT_SOURCE_DIR}/app/ConsolePanel.cpp
  LIBS vantrel_window)
