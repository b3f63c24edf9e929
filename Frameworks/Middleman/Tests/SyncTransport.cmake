# Wired into the transport: the MiddleMan's sequencer thread over the recording engine, with the sync
# engine telling the song's document from other threads (also under ThreadSanitizer).
if(TARGET MiddlemanPlaybackSong)
  tessaryn_test(MiddlemanSyncTransportTests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/MiddlemanRig.cpp
      ${CMAKE_CURRENT_LIST_DIR}/RecordingEngine.cpp
      ${CMAKE_CURRENT_LIST_DIR}/SyncTransportTests.cpp
    LIBS MiddlemanSyncRig MiddlemanPlaybackSong
    LABELS tsan)
endif()

# Following other programs' clocks on a private JACK server: programs of the test's own, started and
# killed there, one of them this program's transport playing a song.
if(TARGET MiddlemanPlaybackSong AND TARGET JackMIDIPeer AND MIDDLEMAN_JACK_FOUND)
  add_executable(middleman-clock-sender ${CMAKE_CURRENT_LIST_DIR}/ClockSenderProgram.cpp)
  target_link_libraries(middleman-clock-sender PRIVATE MIDI PkgConfig::MIDDLEMAN_JACK)
  add_executable(middleman-sync-player ${CMAKE_CURRENT_LIST_DIR}/SyncPlayerProgram.cpp)
  target_link_libraries(middleman-sync-player PRIVATE MiddlemanPlaybackSong)
  tessaryn_ship_wendrel_bundle(middleman-sync-player)
  tessaryn_test(MiddlemanSyncFollowingTests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SyncFollowingTests.cpp
    LIBS MiddlemanPlaybackSong JackTestServer JackMIDIPeer PkgConfig::MIDDLEMAN_JACK
    TIMEOUT 600)
  tessaryn_ship_wendrel_bundle(MiddlemanSyncFollowingTests)
  add_dependencies(MiddlemanSyncFollowingTests middleman-clock-sender middleman-sync-player)
  target_compile_definitions(MiddlemanSyncFollowingTests PRIVATE
    MIDDLEMAN_CLOCK_SENDER="$<TARGET_FILE:middleman-clock-sender>"
    MIDDLEMAN_SYNC_PLAYER="$<TARGET_FILE:middleman-sync-player>")
  set_property(TEST MiddlemanSyncFollowingTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endif()
