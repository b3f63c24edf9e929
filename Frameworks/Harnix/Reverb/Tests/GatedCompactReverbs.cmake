# The gated reverb and the two compact reverbs: their kernels against scipy models and decay measurements
# over the effects' core alone (the program loads no window library), and their shells through the shared effect
# suite.
tessaryn_test(HarnixGatedCompactKernelTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrindelKernelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/VarnetVerbKernelTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixGatedCompactKernelTests)
  target_compile_definitions(HarnixGatedCompactKernelTests PRIVATE REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixGatedCompactKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixGatedCompactKernelTests>)
endif()
harnix_effect_test(HarnixGatedCompactReverbTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BrindelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/VarnetVerbTests.cpp
  DEFINITIONS REVERB_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")

# The render thread and the editor's thread at work on one reverb at once.
harnix_concurrency_test(HarnixGatedCompactConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GatedCompactConcurrencyTests.cpp)

# The two editors once each in a real window under Xvfb, driven by real pointer input.
harnix_window_test(HarnixGatedCompactWindowTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/GatedCompactWindowTest.cpp)
