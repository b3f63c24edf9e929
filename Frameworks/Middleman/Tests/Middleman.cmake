# The Middleman against the recording engine: the sequencer thread and its
# messages, the sequencer's calls, the MatchMaker, the Configuration and the read-ahead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MIDDLEMAN_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
# A song of loops written to files for the test, played by the real engine and by the recording one.
add_library(MiddlemanPlaybackSong STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/PlaybackSong.cpp)
target_link_libraries(MiddlemanPlaybackSong PUBLIC Middleman TestSupport EngineScenarioSupport PkgConfig::MIDDLEMAN_SNDFILE)

tessaryn_test(MiddlemanTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MiddlemanRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MiddleManThreadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SequencerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReadAheadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatchMakerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigurationTests.cpp
  LIBS Middleman MiddlemanPlaybackSong
  LABELS tsan)

# The song through the real engine and mixer, by manual pull.
tessaryn_test(MiddlemanSongPlaybackTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SongPlaybackTests.cpp
  LIBS MiddlemanPlaybackSong)
tessaryn_ship_wendrel_bundle(MiddlemanSongPlaybackTests)

# The song in real time: on the device without sound, and through a JACK server
# with its dummy driver started by the test (a program of its own, since the
# sound system is chosen once per process).
add_library(MiddlemanRealTimePlayback STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/RealTimePlayback.cpp)
target_link_libraries(MiddlemanRealTimePlayback PUBLIC MiddlemanPlaybackSong GTest::gtest)
tessaryn_test(MiddlemanRealTimeNullDeviceTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealTimeNullDeviceTests.cpp
  LIBS MiddlemanRealTimePlayback)
tessaryn_ship_wendrel_bundle(MiddlemanRealTimeNullDeviceTests)
# With our MIDI sync source on the same server, read there together with the sound.
pkg_check_modules(MIDDLEMAN_JACK IMPORTED_TARGET jack)
if(MIDDLEMAN_JACK_FOUND AND TARGET JackMIDIPeer)
  # Each test plays for up to a minute or more and waits its turn at the machine's JACK test server, for as
  # long as other programs hold it: entries of their own, each with the whole timeout. Sanitizer builds compile
  # the two timed ones disabled (BuildKind.h).
  set(own_entries OWN_ENTRY MiddlemanRealTimeExportTests RealTimeSync.AnExportSendsNothingToMIDIPorts)
  if(NOT TESSARYN_SANITIZE)
    list(APPEND own_entries
      MiddlemanRealTimeSyncMinuteTests RealTimeSync.ClockAndTimeCodeStayWithTheSoundForAMinute
      MiddlemanRealTimeSyncLoopTests RealTimeSync.ClockAndTimeCodeFollowTheSoundThroughLoopWrapsATempoChangeAndTheStop)
  endif()
  tessaryn_test(MiddlemanRealTimeJackTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealTimeJackTests.cpp
    LIBS MiddlemanRealTimePlayback JackTestServer JackMIDIPeer PkgConfig::MIDDLEMAN_JACK
    LABELS timed
    TIMEOUT 600
    ${own_entries})
  tessaryn_ship_wendrel_bundle(MiddlemanRealTimeJackTests)
endif()

tessaryn_test(MiddlemanTransportConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransportConcurrencyTests.cpp
  LIBS MiddlemanPlaybackSong
  LABELS tsan)
tessaryn_ship_wendrel_bundle(MiddlemanTransportConcurrencyTests)

# Programs that reach the JACK library (the device module looks for its server) inherit what its
# metadata store keeps to the end.
foreach(test MiddlemanRealTimeNullDeviceTests MiddlemanRealTimeJackTests MiddlemanRealTimeExportTests
    MiddlemanRealTimeSyncMinuteTests MiddlemanRealTimeSyncLoopTests)
  if(TEST ${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
  endif()
endforeach()

# Tests that are not about MIDI keep to the in-process MIDI loopback, whatever MIDI the machine offers.
foreach(test MiddlemanTests MiddlemanSongPlaybackTests MiddlemanRealTimeNullDeviceTests MiddlemanTransportConcurrencyTests)
  if(TEST ${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT TESSARYN_MIDI_BACKEND=loopback)
  endif()
endforeach()
