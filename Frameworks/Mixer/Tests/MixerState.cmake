set(_mixerstate_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerStateTests
  SOURCES ${_mixerstate_tests}/MixerCoreRig.cpp ${_mixerstate_tests}/MixerStateTests.cpp
  LIBS Mixer)
