set(_processor_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerInterfaceFunctionTests
  SOURCES ${_processor_tests}/InterfaceFunctionTests.cpp ${_processor_tests}/PreprocessorTests.cpp
  LIBS Mixer)
tessaryn_test(MixerTrackProcessorTests
  SOURCES ${_processor_tests}/MixerCoreRig.cpp ${_processor_tests}/TrackProcessorTests.cpp
  LIBS Mixer)
