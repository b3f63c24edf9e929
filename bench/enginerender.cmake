# The engine's render entry with plain feeders for 8 to 256 tracks, beside sox mixing the same files.
if(TARGET Engine AND TARGET Document AND TARGET Plinthe)
  tessaryn_benchmark(EngineRenderBenchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineRenderBenchmark.cpp
    LIBS Engine Mixer Document Plinthe Foundation)
  if(TARGET EngineRenderBenchmark AND COMMAND tessaryn_ship_wendrel_bundle)
    tessaryn_ship_wendrel_bundle(EngineRenderBenchmark)
  endif()
endif()
