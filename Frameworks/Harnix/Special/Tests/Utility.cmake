# The stereo spread, direction mixer, exciter, oscillator and sub-bass effects: their kernels against models and
# their shells through the shared effect suite.
harnix_effect_test(HarnixUtilityEffectsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StereoSpreadTests.cpp ${CMAKE_CURRENT_LIST_DIR}/DirMixerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExciterTests.cpp ${CMAKE_CURRENT_LIST_DIR}/OscillatorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GrumbelTests.cpp
  DEFINITIONS SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# Each of the stereo spread, exciter and sub-bass editors once in a real window, driven by real pointer input.
harnix_window_test(HarnixSpecialWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpecialWindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PitchShiftWindowTest.cpp)
