# The Middleman against the recording engine: the sequencer thread and its
# messages, the sequencer's calls, the MatchMaker, the Configuration and the read-ahead.
tessaryn_test(MiddlemanTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MiddlemanRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordingEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MiddleManThreadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SequencerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReadAheadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MatchMakerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigurationTests.cpp
  LIBS Middleman)
