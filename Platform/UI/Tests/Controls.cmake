# Number formatting, text fields with formatters and desktop entries.
tessaryn_widget_test(UIControlsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlsTests.cpp LIBS UI TestSupport)
