# The equalizers' filter kernels against scipy models and the five-band kernel, over the effects' core alone:
# the program loads no window library.
tessaryn_test(HarnixEQKernelTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FilterKernelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/FiveBandKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixEQKernelTests)
  target_compile_definitions(HarnixEQKernelTests PRIVATE EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixEQKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixEQKernelTests>)
endif()
# The three-band shells' bands, the Brosk EQ with its editor, and every EQ shell through the shared effect
# suite.
harnix_effect_test(HarnixEQTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/EQEffectTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FiveBandTests.cpp
  DEFINITIONS EQ_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

harnix_window_test(HarnixBroskEQWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroskEQWindowTest.cpp)

tessaryn_test(HarnixEQConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BroskEQConcurrencyTests.cpp
  LIBS Harnix HarnixTestEffect
  LABELS tsan)
