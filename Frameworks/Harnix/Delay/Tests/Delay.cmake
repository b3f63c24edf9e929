# The delay effects: their kernels' behaviour and every shell through the shared effect suite.
harnix_effect_test(HarnixDelayTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TapeDelayTests.cpp ${CMAKE_CURRENT_LIST_DIR}/StereoDelayTests.cpp
  DEFINITIONS DELAY_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
