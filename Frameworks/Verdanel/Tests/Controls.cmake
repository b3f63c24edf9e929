# The shared controls: formatters, type-ahead and tables with their cells, the Roman-script
# field, the pop-up matrix button, the recording windows' level meter and free-space bar, and
# the loop file utilities with a stand-in tagging application started through its desktop entry.
add_executable(verdanel-editor-stand-in ${CMAKE_CURRENT_LIST_DIR}/EditorStandIn.cpp)
tessaryn_widget_test(VerdanelControlsTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/FormatterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CellAndTableTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopUpMatrixTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RomanTextFieldTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopFileUtilitiesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingMeterWidgetTests.cpp
  LIBS Verdanel TestSupport)
if(TARGET VerdanelControlsTests)
  add_dependencies(VerdanelControlsTests verdanel-editor-stand-in)
  target_compile_definitions(VerdanelControlsTests PRIVATE
    EDITOR_STAND_IN="$<TARGET_FILE:verdanel-editor-stand-in>")
endif()

tessaryn_widget_test(VerdanelControlsScreenshotTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlsDemoWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlsScreenshotTests.cpp
  LIBS Verdanel TestSupport)

# The controls window once in a real window on a virtual X server, driven by xdotool.
add_executable(verdanel-controls-window
  ${CMAKE_CURRENT_LIST_DIR}/ControlsWindowProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlsDemoWindow.cpp)
target_link_libraries(verdanel-controls-window PRIVATE Verdanel)
tessaryn_widget_test(VerdanelControlsWindowTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ControlsWindowTests.cpp
  LIBS Verdanel TestSupport
  TIMEOUT 120
  WINDOW_PROGRAM verdanel-controls-window CONTROLS_WINDOW_PROGRAM)
