# The host program's classes against the real model, engine and Middleman on the device without
# sound, and its windows on Qt's offscreen platform; then the program itself once in a real
# window on a virtual X server, driven by xdotool.
set(_host_test_support
  ${CMAKE_CURRENT_LIST_DIR}/HostRig.cpp
  ${PROJECT_SOURCE_DIR}/Frameworks/Morvena/Tests/MorvenaRig.cpp
  ${PROJECT_SOURCE_DIR}/Frameworks/Morvena/Tests/MorvenaTestUnits.cpp)
tessaryn_widget_test(HostTests
  SOURCES ${_host_test_support}
    ${CMAKE_CURRENT_LIST_DIR}/HostDocumentTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostWindowTests.cpp
    ${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/BrowserLoopFiles.cpp
  LIBS TessarynHost Mixer TestSupport
  INCLUDES ${TESSARYN_INCLUDE_DIR}/AudioUnitBase)
if(TARGET HostTests)
  tessaryn_ship_wendrel_bundle(HostTests)
  tessaryn_ship_plugin_bundles(HostTests)
  set_property(TEST HostTests APPEND PROPERTY ENVIRONMENT TESSARYN_MIDI_BACKEND=loopback)
endif()

# Every control of every published effect's own editor, moved and undone.
tessaryn_widget_test(HostEditorMoveTests
  SOURCES ${_host_test_support}
    ${CMAKE_CURRENT_LIST_DIR}/HostEditorMoveTests.cpp
  LIBS TessarynHost Mixer TestSupport
  INCLUDES ${TESSARYN_INCLUDE_DIR}/AudioUnitBase)
if(TARGET HostEditorMoveTests)
  tessaryn_ship_wendrel_bundle(HostEditorMoveTests)
  tessaryn_ship_plugin_bundles(HostEditorMoveTests)
  set_property(TEST HostEditorMoveTests APPEND PROPERTY ENVIRONMENT TESSARYN_MIDI_BACKEND=loopback)
endif()

# The host's questions in real alerts on a virtual X server, answered with real keys and clicks.
tessaryn_widget_test(HostPromptTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostPromptTests.cpp
  LIBS TessarynHost TestSupport
  TIMEOUT 120
  WINDOW_PROGRAM alert-program ALERT_PROGRAM)

# The program once for real, driven by xdotool on a virtual X server; and started with songs it
# opens under names of any bytes, and with songs it cannot open.
tessaryn_widget_test(HostProgramTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostProgramTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostLaunchProgramTests.cpp
  LIBS Document UI TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}
  TIMEOUT 180
  WINDOW_PROGRAM tessaryn-host HOST_PROGRAM)

# The loop browser, the single-take and multi-take recording windows, the song's playback, its loops
# turning unreadable and its sound server ending and starting again while it plays, in the program
# once for real, on a virtual X server and a JACK server (one at a time on the machine: waiting counts).
if(TARGET JackTestServer)
  pkg_check_modules(HOST_TEST_JACK REQUIRED IMPORTED_TARGET jack)
  pkg_check_modules(HOST_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  tessaryn_widget_test(HostBrowserProgramTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostBrowserProgramTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostRecordingProgramTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostPlaybackProgramTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostOfflineProgramTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostServerRestartProgramTests.cpp
      ${CMAKE_CURRENT_LIST_DIR}/HostLoopFilesProgramTests.cpp
      ${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/BrowserLoopFiles.cpp
    LIBS Document Plinthe UI TestSupport JackTestServer MiddlemanPlaybackSong
      PkgConfig::HOST_TEST_JACK PkgConfig::HOST_TEST_SNDFILE
    INCLUDES ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Frameworks
    TIMEOUT 540
    WINDOW_PROGRAM tessaryn-host HOST_PROGRAM)
endif()

# Every real window of the programs, started three times under a window manager: the same frame,
# wholly on the screen, the first time too.
tessaryn_widget_test(HostWindowPlaceTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostWindowPlaceTests.cpp
    ${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/BrowserLoopFiles.cpp
  LIBS Plinthe UI TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/Frameworks
  TIMEOUT 120
  WINDOW_PROGRAM tessaryn-host HOST_PROGRAM)
if(TARGET HostWindowPlaceTests)
  add_dependencies(HostWindowPlaceTests tessaryn-loop-utility)
  target_compile_definitions(HostWindowPlaceTests PRIVATE TAGGING_PROGRAM="$<TARGET_FILE:tessaryn-loop-utility>")
endif()

# Rows of the browser's tables dragged with a real mouse onto a drop place and onto a song's track.
tessaryn_widget_test(HostDragProgramTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostDragProgramTests.cpp
    ${PROJECT_SOURCE_DIR}/Frameworks/Verdanel/Tests/BrowserLoopFiles.cpp
  LIBS Document Plinthe UI TestSupport
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks ${PROJECT_SOURCE_DIR}
  TIMEOUT 120
  WINDOW_PROGRAM tessaryn-host HOST_PROGRAM)
if(TARGET HostDragProgramTests)
  add_dependencies(HostDragProgramTests verdanel-browser-window)
  target_compile_definitions(HostDragProgramTests PRIVATE
    BROWSER_WINDOW_PROGRAM="$<TARGET_FILE:verdanel-browser-window>")
endif()
