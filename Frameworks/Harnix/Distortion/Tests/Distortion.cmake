# The distortion effects: their kernels' behaviour and every shell through the shared effect suite.
harnix_effect_test(HarnixDistortionTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DistortionSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveShaperTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitcrusherTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipDistortionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhaseDistortionTests.cpp
  DEFINITIONS DISTORTION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
    DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}/../../Dynamics/Tests"
  # The dynamics tests' signals and mono runner serve here too.
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)
