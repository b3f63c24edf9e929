# The sync engine's cost per sequencer tick (clock and time code sent) and per received message,
# and the MIDI message parser's throughput, over the loopback MIDI backend.
if(TARGET MiddlemanSyncRig)
  tessaryn_benchmark(MiddlemanMIDIBenchmarks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MiddlemanMIDIBenchmarks.cpp
    LIBS MiddlemanSyncRig)
endif()
