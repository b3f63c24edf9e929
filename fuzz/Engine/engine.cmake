# Fuzz target of the stretcher: instruction lists made and played from arbitrary transients, ratios and lengths.
tessaryn_fuzzer(engine_stretch_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/StretchRenderFuzzer.cpp
  LIBS Engine)
# The stretching feeder itself, over loop files of arbitrary format, beats and transients, at arbitrary tempos,
# tempo changes, pitch ratios, speeds and offsets.
tessaryn_fuzzer(engine_stretch_feeder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/StretchFeederFuzzer.cpp
  LIBS Engine Plinthe Document)
