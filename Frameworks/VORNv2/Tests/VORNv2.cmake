# The wrapper through the component layer, as the engine and any host reach it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORN_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(VORNv2Tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WrapperTests.cpp
  LIBS VORNv2 Harnix Audio Foundation AudioUnitTestHost PkgConfig::VORN_TEST_SNDFILE)

# The wrapper's own objects linked into the test, to reach its locks and its base-class revision.
tessaryn_test(VORNv2InsideTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WrapperInsideTests.cpp
  LIBS VORNv2Objects AudioUnitTestHost)

# The render thread and the control side meet here: also run under ThreadSanitizer.
tessaryn_test(VORNv2ConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WrapperConcurrencyTests.cpp
  LIBS VORNv2 Audio Foundation AudioUnitTestHost
  LABELS tsan)

# The view classes and the wrapped editor's view, on Qt's offscreen platform.
tessaryn_test(VORNv2ViewTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ViewTests.cpp
  LIBS VORNv2Objects)
if(TARGET VORNv2ViewTests)
  target_include_directories(VORNv2ViewTests PRIVATE ${PROJECT_SOURCE_DIR}/Platform)
  set_property(TEST VORNv2ViewTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

# The wrapped editor's view once in a real window, under Xvfb with real input; the time limit only
# guards against a hang.
tessaryn_test(VORNv2ViewWindowTest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ViewWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS VORNv2Objects
  TIMEOUT 600)
if(TARGET VORNv2ViewWindowTest)
  target_include_directories(VORNv2ViewWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST VORNv2ViewWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
