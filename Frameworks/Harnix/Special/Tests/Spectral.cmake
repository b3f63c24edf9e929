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

# Both editors once in a real window, driven by real pointer input.
tessaryn_test(HarnixSpectralWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpectralWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix StrennicHost
  TIMEOUT 120)
if(TARGET HarnixSpectralWindowTest)
  target_include_directories(HarnixSpectralWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests
    ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests ${PROJECT_SOURCE_DIR}/Frameworks/Harnix/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixSpectralWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
