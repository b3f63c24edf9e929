# Fuzz target of the stretcher: instruction lists made and played from arbitrary transients, ratios and lengths.
tessaryn_fuzzer(engine_stretch_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/StretchRenderFuzzer.cpp
  LIBS Engine)
