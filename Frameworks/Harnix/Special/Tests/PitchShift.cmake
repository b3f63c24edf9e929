# The pitch shifter: its kernel against the examples, a scipy model and the pitch of its output, and its shell
# through the shared effect suite.
harnix_effect_test(HarnixPitchShiftTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PitchShiftTests.cpp
  DEFINITIONS SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
