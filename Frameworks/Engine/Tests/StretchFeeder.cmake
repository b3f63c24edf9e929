# The time-stretching feeder over loop files written by the tests: lists by tempo, slices traced frame by
# frame, tempo changes, the pitched path, reload failures, and onsets checked by aubio on a rendered loop.
tessaryn_test(EngineStretchFeederTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StretchFeederRig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StretchFeederTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StretchFeederOnsetTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StretchFeederEngineTests.cpp
  LIBS Engine Mixer Plinthe Document Foundation)
