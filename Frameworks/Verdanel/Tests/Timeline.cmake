# The timeline's rules as plain logic, its widget driven by synthetic events, its drawing
# recorded, and the library's theme and small views.
set(_verdanel_ui_test_support ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/ApplicationEnvironment.cpp)
tessaryn_test(VerdanelTimelineLogicTests
  SOURCES
    ${_verdanel_ui_test_support}
    ${CMAKE_CURRENT_LIST_DIR}/TimelineGeometryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineScrollingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoordinatorTests.cpp
  LIBS Verdanel TestSupport)
tessaryn_test(VerdanelTimelineWidgetTests
  SOURCES
    ${_verdanel_ui_test_support}
    ${CMAKE_CURRENT_LIST_DIR}/TimelineWidgetTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineDrawingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
  LIBS Verdanel TestSupport)
# The rows: sections drawn from real files' peaks, rulers and markers, driven by the mouse.
tessaryn_test(VerdanelTimelineRowTests
  SOURCES
    ${_verdanel_ui_test_support}
    ${CMAKE_CURRENT_LIST_DIR}/SectionDrawingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SectionRowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkerRowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulerTests.cpp
  LIBS Verdanel TestSupport)
foreach(_target VerdanelTimelineLogicTests VerdanelTimelineWidgetTests VerdanelTimelineRowTests)
  if(TARGET ${_target})
    target_include_directories(${_target} PRIVATE
      ${PROJECT_SOURCE_DIR}/Platform/UI/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Document/Tests)
    set_target_properties(${_target} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  endif()
endforeach()

# The screenshots: offscreen, and a real window on a virtual X server driven by xdotool.
if(NOT TESSARYN_FUZZ)
  add_executable(verdanel-timeline-window
    ${CMAKE_CURRENT_LIST_DIR}/TimelineWindowProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineDemoWindow.cpp)
  target_link_libraries(verdanel-timeline-window PRIVATE Verdanel TestSupport GTest::gtest)
  target_include_directories(verdanel-timeline-window PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks/Document/Tests)
endif()
tessaryn_test(VerdanelTimelineScreenshotTests
  SOURCES
    ${_verdanel_ui_test_support}
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineDemoWindow.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScreenshotTests.cpp
  LIBS Verdanel TestSupport
  TIMEOUT 120)
if(TARGET VerdanelTimelineScreenshotTests)
  target_include_directories(VerdanelTimelineScreenshotTests PRIVATE
    ${PROJECT_SOURCE_DIR}/Platform/UI/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Document/Tests)
  set_target_properties(VerdanelTimelineScreenshotTests PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(VerdanelTimelineScreenshotTests verdanel-timeline-window)
  # The real-window program inherits it: the X platform's libraries keep buffers to the end.
  set_property(TEST VerdanelTimelineScreenshotTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
  target_compile_definitions(VerdanelTimelineScreenshotTests PRIVATE
    TIMELINE_WINDOW_PROGRAM="$<TARGET_FILE:verdanel-timeline-window>")
endif()
