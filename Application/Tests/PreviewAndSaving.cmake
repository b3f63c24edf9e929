# Tests of the preview through the real engine (on the device without sound, and on a JACK
# server with its dummy driver), of saving, and of one whole session of the real program.
pkg_check_modules(APPLICATION_SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# A test program of the tagging window over the real playback facade; extra sources and
# libraries follow the name, and WINDOW_PROGRAM TARGET DEFINITION a program it drives on a virtual X server.
function(tagging_window_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;WINDOW_PROGRAM" ${ARGN})
  tessaryn_widget_test(${name}
    SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/TaggingFixtures.cpp ${ARG_SOURCES}
    LIBS TaggingApplication TestSupport PkgConfig::APPLICATION_SNDFILE ${ARG_LIBS}
    INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks
    TIMEOUT 120
    WINDOW_PROGRAM ${ARG_WINDOW_PROGRAM})
  tessaryn_ship_wendrel_bundle(${name})
endfunction()

set(_playback_test_support
  ${CMAKE_CURRENT_LIST_DIR}/TaggingWindowFixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewRecording.cpp)
foreach(_test IN ITEMS Preview Save SaveSequence Browsing)
  tagging_window_test(Application${_test}Tests
    SOURCES ${_playback_test_support} ${CMAKE_CURRENT_LIST_DIR}/${_test}Tests.cpp
    LIBS MiddlemanPlaybackSong)
endforeach()

# The window's presenter as logic over the real engine, and the faults users met in the window.
tagging_window_test(ApplicationPresenterTests
  SOURCES ${_playback_test_support} ${CMAKE_CURRENT_LIST_DIR}/PresenterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowFaultTests.cpp
  LIBS MiddlemanPlaybackSong)

# The sound system is chosen once per process: JACK gets a program of its own; the real program
# plays through a JACK server that ends and starts again under it.
if(TARGET JackTestServer)
  tagging_window_test(ApplicationPreviewJackTests
    SOURCES ${_playback_test_support} ${CMAKE_CURRENT_LIST_DIR}/PreviewJackTests.cpp
    LIBS MiddlemanPlaybackSong JackTestServer)
  tagging_window_test(ApplicationProgramServerRestartTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramServerRestartTests.cpp
    LIBS JackTestServer
    WINDOW_PROGRAM tessaryn-loop-utility TAGGING_PROGRAM)
endif()

tagging_window_test(ApplicationProgramSessionTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramSessionTests.cpp
  WINDOW_PROGRAM tessaryn-loop-utility TAGGING_PROGRAM)

# Every save path of the real program with real keys and clicks on a virtual X server.
tagging_window_test(ApplicationProgramSaveKeysTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProgramSaveKeysTests.cpp
  WINDOW_PROGRAM tessaryn-loop-utility TAGGING_PROGRAM)

# Two copies of the program's saving at once, each in a process of its own.
add_executable(tagging-save-writer
  ${CMAKE_CURRENT_LIST_DIR}/SaveWriterProgram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaggingFixtures.cpp)
target_link_libraries(tagging-save-writer PRIVATE TaggingApplication)
tessaryn_ship_wendrel_bundle(tagging-save-writer)
application_test(ApplicationSaveRaceTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/SaveRaceTests.cpp
  PROGRAM tagging-save-writer DEFINE SAVE_WRITER_PROGRAM)
