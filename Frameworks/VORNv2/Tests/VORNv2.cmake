# The wrapper through the component layer, as the engine and any host reach it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORN_TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(VORNv2Tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WrapperTests.cpp
  LIBS VORNv2 Harnix Audio Foundation AudioUnitTestHost PkgConfig::VORN_TEST_SNDFILE)
