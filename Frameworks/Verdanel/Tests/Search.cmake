# The search interface's controller over a real loop index, its tables, result records and orders,
# and the search set-up sheet: its presenter over a real loop index, and the sheet's widgets offscreen.
tessaryn_widget_test(VerdanelSearchTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/Plinthe/Tests/SearchTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchControllerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchRecordsTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchSetupTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchViewTests.cpp
  LIBS Verdanel TestSupport)

# The sheet once in a real window on a virtual X server, driven by xdotool.
add_executable(verdanel-search-setup-window ${CMAKE_CURRENT_LIST_DIR}/SearchSetupWindowProgram.cpp)
target_link_libraries(verdanel-search-setup-window PRIVATE Verdanel)
tessaryn_widget_test(VerdanelSearchSetupWindowTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/Plinthe/Tests/SearchTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchSetupWindowTests.cpp
  LIBS Verdanel TestSupport
  TIMEOUT 120
  WINDOW_PROGRAM verdanel-search-setup-window SEARCH_SETUP_WINDOW_PROGRAM)

# The search tab once in a real window on a virtual X server, driven by xdotool.
add_executable(verdanel-search-window ${CMAKE_CURRENT_LIST_DIR}/SearchWindowProgram.cpp)
target_link_libraries(verdanel-search-window PRIVATE Verdanel)
tessaryn_widget_test(VerdanelSearchWindowTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/Plinthe/Tests/SearchTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SearchWindowTests.cpp
  LIBS Verdanel TestSupport
  TIMEOUT 120
  WINDOW_PROGRAM verdanel-search-window SEARCH_WINDOW_PROGRAM)

# The search thread of the search tab, without widgets: also run under the thread sanitizer.
tessaryn_test(VerdanelSearchThreadTests
  SOURCES
    ${PROJECT_SOURCE_DIR}/Platform/Plinthe/Tests/SearchTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackgroundSearchTests.cpp
  LIBS Verdanel TestSupport
  LABELS tsan)
