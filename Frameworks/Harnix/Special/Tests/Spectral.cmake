# The spectral noise reducer and the spectral gate: their kernels against numpy models, the noise
# reducer beside sox and ffmpeg, and their shells through the shared effect suite.
# Its kernels' behaviour, over the effects' core alone: the program loads no window library.
tessaryn_test(HarnixSpectralKernelTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/HushwellKernelTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SpectralGateKernelTests.cpp LIBS HarnixCore)
if(TARGET HarnixSpectralKernelTests)
  target_compile_definitions(HarnixSpectralKernelTests PRIVATE SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  add_test(NAME HarnixSpectralKernelTestsLinkNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixSpectralKernelTests>)
endif()
harnix_effect_test(HarnixSpectralEffectsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HushwellTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SpectralGateTests.cpp
  DEFINITIONS SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
