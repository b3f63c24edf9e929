tessaryn_widget_test(UITests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventAndViewTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ServicesTests.cpp
  LIBS UI TestSupport)
tessaryn_widget_test(UIDialogTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogTests.cpp LIBS UI TestSupport)
# The real-window tests' X server: how it is waited for and why it did not start.
tessaryn_widget_test(UIXvfbServerTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/XvfbServerTests.cpp ${CMAKE_CURRENT_LIST_DIR}/XvfbServer.cpp LIBS UI TestSupport)
# Each kind of window keeps its place under a window manager (a program per start).
add_executable(window-frame-program ${CMAKE_CURRENT_LIST_DIR}/WindowFrameProgram.cpp)
target_link_libraries(window-frame-program PRIVATE UI)
tessaryn_widget_test(UIWindowFrameTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/WindowFrameTests.cpp LIBS UI TestSupport
  TIMEOUT 600 WINDOW_PROGRAM window-frame-program WINDOW_FRAME_PROGRAM)
# The desktop's alerts in a real window, for tests that answer prompts with real keys.
add_executable(alert-program ${CMAKE_CURRENT_LIST_DIR}/AlertProgram.cpp)
target_link_libraries(alert-program PRIVATE UI)
