# The Volume effect and its gain stage, and the effect through the shared effect suite.
tessaryn_test(HarnixVolumeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VolumeTests.cpp
  LIBS Harnix HarnixEffectSuite)
