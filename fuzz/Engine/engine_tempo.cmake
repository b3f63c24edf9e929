# Fuzz target of an engine's tempo map: changes and conversions from arbitrary values.
tessaryn_fuzzer(engine_tempo_map
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_tempo/EngineTempoMapFuzzer.cpp
  LIBS Engine)
