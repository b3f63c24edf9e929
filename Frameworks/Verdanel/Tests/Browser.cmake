# The loop browser: its rules over a recorded window and the real playback facade on the device
# without sound, the information panel and pane, the media views and movie playback, the Computer
# and Favorites tabs over real folders, and the window offscreen.
tessaryn_widget_test(VerdanelBrowserTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BrowserTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserLoopFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserWindowRulesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserInformationTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserMediaTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserDirectoryTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserWidgetTests.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Movie/Tests/MovieFixtures.cpp
  LIBS Verdanel MiddlemanPlaybackSong TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Frameworks ${PROJECT_SOURCE_DIR}/Platform
  TIMEOUT 240)
tessaryn_ship_wendrel_bundle(VerdanelBrowserTests)

# The preview transport over the same engine, and what it plays measured on the engine's output.
tessaryn_widget_test(VerdanelBrowserPreviewTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BrowserTestSupport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserLoopFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserFixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BrowserPreviewTests.cpp
    ${PROJECT_SOURCE_DIR}/Application/Tests/PreviewRecording.cpp
  LIBS Verdanel MiddlemanPlaybackSong TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Frameworks ${PROJECT_SOURCE_DIR}/Platform
  TIMEOUT 120)
tessaryn_ship_wendrel_bundle(VerdanelBrowserPreviewTests)


# The browser's window with a place that takes dropped files beside it, for tests that drag its
# rows out with real input on a virtual X server.
add_executable(verdanel-browser-window ${CMAKE_CURRENT_LIST_DIR}/BrowserWindowProgram.cpp)
target_link_libraries(verdanel-browser-window PRIVATE Verdanel)
