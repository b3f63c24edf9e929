# The stereo spread, direction mixer, exciter, oscillator and sub-bass effects: their kernels against models and
# their shells through the shared effect suite.
# Its kernels' behaviour, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixUtilityKernelTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/StereoSpreadKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExciterKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GrumbelKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirMixerKernelTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OscillatorKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixUtilityKernelTests)
  target_compile_definitions(HarnixUtilityKernelTests PRIVATE SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixUtilityKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixUtilityKernelTests>)
endif()
harnix_effect_test(HarnixUtilityEffectsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StereoSpreadTests.cpp ${CMAKE_CURRENT_LIST_DIR}/DirMixerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExciterTests.cpp ${CMAKE_CURRENT_LIST_DIR}/OscillatorTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GrumbelTests.cpp
  DEFINITIONS SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# Each of the stereo spread, exciter and sub-bass editors once in a real window, driven by real pointer input.
harnix_window_test(HarnixSpecialWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpecialWindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PitchShiftWindowTest.cpp)
