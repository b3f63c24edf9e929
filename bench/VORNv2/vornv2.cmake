# The Noise Gate's kernel, host interface and wrapped unit per block.
tessaryn_benchmark(NoiseGateBenchmarks SOURCES ${CMAKE_CURRENT_LIST_DIR}/vornv2/NoiseGateBenchmarks.cpp LIBS VORNv2 Harnix Audio)
