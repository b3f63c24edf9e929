# The gated and compact reverb kernels under arbitrary rates, layouts, settings, block lengths and samples.
tessaryn_fuzzer(gated_compact_reverb_kernels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gated_compact_reverbs/GatedCompactReverbFuzzer.cpp
  LIBS Harnix)
