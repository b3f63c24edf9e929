# The stretcher's vector kernels against the scalar path and plain loops, and the slice renderer's cost per ratio.
tessaryn_benchmark(EngineStretchBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine/StretchBenchmarks.cpp
  LIBS Engine)
