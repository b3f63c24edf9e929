# The spectral noise reducer and the spectral gate: their kernels against numpy models, the noise
# reducer beside sox and ffmpeg, and their shells through the shared effect suite.
harnix_effect_test(HarnixSpectralEffectsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HushwellTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SpectralGateTests.cpp
  DEFINITIONS SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
