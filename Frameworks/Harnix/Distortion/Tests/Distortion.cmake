# The distortion kernels' behaviour, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixDistortionKernelTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DriveShaperKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitcrusherKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipDistortionKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhaseDistortionKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixDistortionKernelTests)
  target_compile_definitions(HarnixDistortionKernelTests PRIVATE DISTORTION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
    DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}/../../Dynamics/Tests")
  # The dynamics tests' signals and mono runner serve here too.
  target_include_directories(HarnixDistortionKernelTests PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks)
  add_test(NAME HarnixDistortionKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixDistortionKernelTests>)
endif()
# The distortion shells: their editors' graphs and buttons, and every shell through the shared effect suite.
harnix_effect_test(HarnixDistortionTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DistortionSuite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DriveShaperTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BitcrusherTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipDistortionTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PhaseDistortionTests.cpp
  DEFINITIONS DISTORTION_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}"
    DYNAMICS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}/../../Dynamics/Tests"
  INCLUDES ${PROJECT_SOURCE_DIR}/Frameworks)
