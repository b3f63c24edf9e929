# Mixer state lists from outside bytes, in the XML or the binary form.
tessaryn_fuzzer(mixer_state_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixerstate/MixerStateReaderFuzzer.cpp
  LIBS Mixer Foundation)
