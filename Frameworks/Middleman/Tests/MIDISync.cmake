# The MIDI subsystem, the sync engine and the control surface over the loopback
# MIDI backend with its manual clock.
add_library(MiddlemanSyncRig STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/SyncTestRig.cpp)
target_link_libraries(MiddlemanSyncRig PUBLIC Middleman TestSupport GTest::gtest)
tessaryn_test(MiddlemanMIDITests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MIDIMessageParserTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncSendingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyncReceivingTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MIDISubsystemTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlSurfaceTests.cpp
  LIBS MiddlemanSyncRig)
