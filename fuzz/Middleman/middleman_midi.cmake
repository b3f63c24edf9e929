# The sync engine's MIDI receiving: arbitrary packets from arbitrary sources at arbitrary times, with the
# transport starting, stopping and ticking in between.
tessaryn_fuzzer(middleman_midi_receive
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/middleman_midi/MIDIReceiveFuzzer.cpp
  LIBS Middleman)
