set(_mixercore_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerCoreTests
  SOURCES ${_mixercore_tests}/MixerCoreRig.cpp ${_mixercore_tests}/MixerCoreTests.cpp
          ${_mixercore_tests}/TrackInputTests.cpp ${_mixercore_tests}/TransportTests.cpp
          ${_mixercore_tests}/FadeTests.cpp
  LIBS Mixer)
tessaryn_test(MixerCoreConcurrencyTests
  SOURCES ${_mixercore_tests}/MixerCoreRig.cpp ${_mixercore_tests}/MixerCoreConcurrencyTests.cpp
  LIBS Mixer LABELS tsan)
