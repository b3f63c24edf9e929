# The pitch shifter: its kernel against the examples, a scipy model and the pitch of its output, and its shell
# through the shared effect suite.
# Its kernels' behaviour, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixPitchShiftKernelTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/PitchShiftKernelTests.cpp LIBS HarnixCore)
if(TARGET HarnixPitchShiftKernelTests)
  target_compile_definitions(HarnixPitchShiftKernelTests PRIVATE SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixPitchShiftKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixPitchShiftKernelTests>)
endif()
harnix_effect_test(HarnixPitchShiftTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PitchShiftTests.cpp
  DEFINITIONS SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
