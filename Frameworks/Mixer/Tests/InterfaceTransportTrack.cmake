set(_interface_tt_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerInterfaceTransportTrackTests
  SOURCES ${_interface_tt_tests}/InterfaceTransportTrackTests.cpp ${_interface_tt_tests}/MixerCoreRig.cpp
  LIBS Mixer)
