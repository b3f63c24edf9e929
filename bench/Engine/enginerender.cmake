# The engine's render entry with plain and stretching feeders, and whole engines of stretched tracks, beside
# sox mixing the same kind of files.
if(NOT TESSARYN_FUZZ AND TESSARYN_BENCH)
  tessaryn_benchmark(EngineRenderBenchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineRenderBenchmark.cpp
            ${CMAKE_SOURCE_DIR}/Frameworks/Engine/Tests/StretchFeederRig.cpp
    LIBS Engine Mixer Document Plinthe Foundation TestSupport)
  tessaryn_ship_wendrel_bundle(EngineRenderBenchmark)
endif()
