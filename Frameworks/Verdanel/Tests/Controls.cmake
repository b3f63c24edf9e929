# The shared controls: formatters, type-ahead and tables with their cells, the Roman-script
# field, the pop-up matrix button, and the loop file utilities with a stand-in tagging
# application started through its desktop entry.
if(NOT TESSARYN_FUZZ)
  add_executable(verdanel-editor-stand-in ${CMAKE_CURRENT_LIST_DIR}/EditorStandIn.cpp)
endif()
tessaryn_test(VerdanelControlsTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FormatterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CellAndTableTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PopUpMatrixTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RomanTextFieldTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoopFileUtilitiesTests.cpp
  LIBS Verdanel TestSupport)
if(TARGET VerdanelControlsTests)
  target_include_directories(VerdanelControlsTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(VerdanelControlsTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(VerdanelControlsTests verdanel-editor-stand-in)
  target_compile_definitions(VerdanelControlsTests PRIVATE
    EDITOR_STAND_IN="$<TARGET_FILE:verdanel-editor-stand-in>")
endif()

tessaryn_test(VerdanelControlsScreenshotTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlsDemoWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlsScreenshotTests.cpp
  LIBS Verdanel TestSupport)
if(TARGET VerdanelControlsScreenshotTests)
  target_include_directories(VerdanelControlsScreenshotTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(VerdanelControlsScreenshotTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endif()

# The controls window once in a real window on a virtual X server, driven by xdotool.
if(NOT TESSARYN_FUZZ)
  add_executable(verdanel-controls-window
    ${CMAKE_CURRENT_LIST_DIR}/ControlsWindowProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlsDemoWindow.cpp)
  target_link_libraries(verdanel-controls-window PRIVATE Verdanel)
endif()
tessaryn_test(VerdanelControlsWindowTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlsWindowTests.cpp
  LIBS Verdanel TestSupport
  TIMEOUT 120)
if(TARGET VerdanelControlsWindowTests)
  target_include_directories(VerdanelControlsWindowTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  set_target_properties(VerdanelControlsWindowTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(VerdanelControlsWindowTests verdanel-controls-window)
  # The real-window program inherits it: the X platform's libraries keep buffers to the end.
  set_property(TEST VerdanelControlsWindowTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
  target_compile_definitions(VerdanelControlsWindowTests PRIVATE
    CONTROLS_WINDOW_PROGRAM="$<TARGET_FILE:verdanel-controls-window>")
endif()
