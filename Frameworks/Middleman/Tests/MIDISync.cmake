# The MIDI subsystem, the sync engine and the control surface over the loopback
# MIDI backend with its manual clock.
add_library(MiddlemanSyncRig STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/SyncTestRig.cpp)
target_link_libraries(MiddlemanSyncRig PUBLIC Middleman TestSupport GTest::gtest)
target_include_directories(MiddlemanSyncRig PUBLIC ${PROJECT_SOURCE_DIR}/Frameworks)
tessaryn_test(MiddlemanMIDITests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MIDIMessageParserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncSendingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncReceivingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MIDISubsystemTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlSurfaceTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreadCheckTests.cpp
  LIBS MiddlemanSyncRig)

# Real MIDI: a JACK server with its dummy driver started by the test, with jack_midi_dump and
# jack_midi_clock; the ALSA sequencer where the machine has one.
pkg_check_modules(MIDDLEMAN_SYNC_JACK IMPORTED_TARGET jack)
pkg_check_modules(MIDDLEMAN_SYNC_RTMIDI IMPORTED_TARGET rtmidi)
if(TARGET JackMIDIPeer AND MIDDLEMAN_SYNC_JACK_FOUND AND MIDDLEMAN_SYNC_RTMIDI_FOUND)
  tessaryn_test(MiddlemanSyncServerTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncServerTests.cpp
    LIBS MiddlemanSyncRig JackMIDIPeer PkgConfig::MIDDLEMAN_SYNC_JACK PkgConfig::MIDDLEMAN_SYNC_RTMIDI
    LABELS timed
    OWN_ENTRY MiddlemanSyncAlsaSequencerTests AlsaSync.*)
endif()

# The sync engine's threads meeting, also under ThreadSanitizer.
tessaryn_test(MiddlemanSyncThreadTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncConcurrencyTests.cpp
  LIBS MiddlemanSyncRig
  LABELS tsan)
