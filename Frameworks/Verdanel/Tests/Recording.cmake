# Recording: the record manager, its I/O procedures and the device catalogue against scripted
# devices, the host's side of the error event, take files, the front end and the error route,
# the level meter's and the free-space bar's rules, the recording window's file rules and the
# multi-take window's presenter (their timer, writer and device threads under the thread sanitizer
# too); the input ring between two threads; the multi-take window offscreen and once on a virtual
# X server; and real recordings, one of takes, through a JACK server.
pkg_check_modules(VERDANEL_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(VerdanelRecordingTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RecordManagerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingCatalogueTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostApplicationTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SectionWriterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingFrontEndTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingMeterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingWindowRulesTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MultiTakePresenterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingTestSupport.cpp
  LIBS Verdanel PkgConfig::VERDANEL_SNDFILE
  LABELS tsan)
tessaryn_test(VerdanelRecordingThreadTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RingBufferTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordManagerThreadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingTestSupport.cpp
  LIBS Verdanel PkgConfig::VERDANEL_SNDFILE
  LABELS tsan)
# The single-take recording window on the offscreen platform, over the same scripted devices.
tessaryn_widget_test(VerdanelRecordingWindowTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordingWindowTests.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingTestSupport.cpp
  LIBS Verdanel TestSupport PkgConfig::VERDANEL_SNDFILE)
# The multi-take window on the offscreen platform over scripted devices.
tessaryn_widget_test(VerdanelMultiTakeWindowTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MultiTakeWindowTests.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingTestSupport.cpp
  LIBS Verdanel TestSupport PkgConfig::VERDANEL_SNDFILE)
# The multi-take window once in a real window on a virtual X server, driven by xdotool.
add_executable(verdanel-multitake-window
  ${CMAKE_CURRENT_LIST_DIR}/MultiTakeWindowProgram.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingTestSupport.cpp)
target_link_libraries(verdanel-multitake-window PRIVATE Verdanel MiddlemanPlaybackSong TestSupport)
target_include_directories(verdanel-multitake-window PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks)
tessaryn_ship_wendrel_bundle(verdanel-multitake-window)
tessaryn_widget_test(VerdanelMultiTakeWindowXvfbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/MultiTakeWindowXvfbTests.cpp
  LIBS Verdanel TestSupport
  TIMEOUT 120
  WINDOW_PROGRAM verdanel-multitake-window MULTITAKE_WINDOW_PROGRAM)
pkg_check_modules(VERDANEL_JACK IMPORTED_TARGET jack)
if(VERDANEL_JACK_FOUND)
  tessaryn_test(VerdanelRecordingJackTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordingJackTests.cpp ${CMAKE_CURRENT_LIST_DIR}/RecordingTestSupport.cpp
    LIBS Verdanel JackTestServer TestSupport PkgConfig::VERDANEL_JACK PkgConfig::VERDANEL_SNDFILE)
  # Its take previews play through a real engine, which loads the outside bundle.
  tessaryn_ship_wendrel_bundle(VerdanelRecordingJackTests)
endif()
