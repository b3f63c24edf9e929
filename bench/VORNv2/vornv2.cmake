# The Noise Gate's kernel, host interface and wrapped unit per block, and the gate beside ffmpeg's agate.
tessaryn_peer_benchmark(NoiseGateBenchmarks ${CMAKE_CURRENT_LIST_DIR}/vornv2/NoiseGateBenchmarks.cpp LIBS VORNv2 Harnix Audio)
