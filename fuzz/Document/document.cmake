# Tempo map: point lists of any values.
if(TESSARYN_FUZZ)
  tessaryn_fuzzer(fuzz_tempo_map
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/document/TempoMapFuzzer.cpp
    LIBS Document)
endif()
