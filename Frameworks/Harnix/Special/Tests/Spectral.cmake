# The spectral noise reducer and the spectral gate: their kernels against numpy models, the noise
# reducer beside sox and ffmpeg, and their shells through the shared effect suite.
tessaryn_test(HarnixSpectralEffectsTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HushwellTests.cpp ${CMAKE_CURRENT_LIST_DIR}/SpectralGateTests.cpp
  LIBS Harnix HarnixEffectSuite)
if(TARGET HarnixSpectralEffectsTests)
  target_compile_definitions(HarnixSpectralEffectsTests PRIVATE SPECIAL_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
  # The editors paint text; fontconfig keeps its caches for the life of the process.
  set_property(TEST HarnixSpectralEffectsTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()
