# Number formatting, text fields with formatters and desktop entries.
tessaryn_test(UIControlsTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlsTests.cpp
  LIBS UI TestSupport)
if(TARGET UIControlsTests)
  set_target_properties(UIControlsTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()
