# Wired into the transport: the MiddleMan's sequencer thread over the recording engine.
if(TARGET MiddlemanPlaybackSong)
  tessaryn_test(MiddlemanSyncTransportTests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/MiddlemanRig.cpp
      ${CMAKE_CURRENT_LIST_DIR}/RecordingEngine.cpp
      ${CMAKE_CURRENT_LIST_DIR}/SyncTransportTests.cpp
    LIBS MiddlemanSyncRig MiddlemanPlaybackSong)
endif()
