# The timeline's rules as plain logic, its widget driven by synthetic events, its drawing
# recorded, and the library's theme and small views.
set(_verdanel_document_tests ${PROJECT_SOURCE_DIR}/Frameworks/Document/Tests)
tessaryn_widget_test(VerdanelTimelineLogicTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TimelineGeometryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineScrollingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SelectionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CoordinatorTests.cpp
  LIBS Verdanel TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)
tessaryn_widget_test(VerdanelTimelineWidgetTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TimelineWidgetTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TimelineDrawingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThemeTests.cpp
  LIBS Verdanel TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)
# The rows: sections drawn from real files' peaks, rulers and markers, driven by the mouse.
tessaryn_widget_test(VerdanelTimelineRowTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SectionDrawingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SectionRowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MarkerRowTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RulerTests.cpp
  LIBS Verdanel TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)

# The screenshots: offscreen, and a real window on a virtual X server driven by xdotool.
add_executable(verdanel-timeline-window
  ${CMAKE_CURRENT_LIST_DIR}/TimelineWindowProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/TimelineDemoWindow.cpp)
target_link_libraries(verdanel-timeline-window PRIVATE Verdanel TestSupport GTest::gtest)
target_include_directories(verdanel-timeline-window PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks)
tessaryn_widget_test(VerdanelTimelineScreenshotTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TimelineDemoWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/ScreenshotTests.cpp
  LIBS Verdanel TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks
  TIMEOUT 120
  WINDOW_PROGRAM verdanel-timeline-window TIMELINE_WINDOW_PROGRAM)
