# The engine's render entry with plain and stretching feeders, and whole engines of stretched tracks; and the
# export program beside sox mixing the same files, both as whole processes.
# Its output checks read files with libsndfile.
tessaryn_peer_benchmark(EngineRenderBenchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineRenderBenchmark.cpp
          ${CMAKE_SOURCE_DIR}/Frameworks/Engine/Tests/StretchFeederRig.cpp
  LIBS Engine Mixer Document Plinthe Foundation TestSupport)
if(TARGET EngineRenderBenchmark)
  # The export program is made by bench/Mixer/mixerexport.cmake.
  target_compile_definitions(EngineRenderBenchmark
    PRIVATE TESSARYN_EXPORT_MIX_PROGRAM="$<TARGET_FILE:tessaryn-export-mix>")
  add_dependencies(EngineRenderBenchmark tessaryn-export-mix)
  tessaryn_ship_wendrel_bundle(EngineRenderBenchmark)
endif()
