# The delay kernels' behaviour, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixDelayKernelTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TapeDelayKernelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/StereoDelayKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixDelayKernelTests)
  target_compile_definitions(HarnixDelayKernelTests PRIVATE DELAY_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixDelayKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixDelayKernelTests>)
endif()
# The delay shells: their updates and editors, and each through the shared effect suite.
harnix_effect_test(HarnixDelayTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TapeDelayTests.cpp ${CMAKE_CURRENT_LIST_DIR}/StereoDelayTests.cpp
  DEFINITIONS DELAY_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
