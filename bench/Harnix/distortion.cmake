# The distortion kernels per block, and beside sox's overdrive and ffmpeg's acrusher and asoftclip.
tessaryn_peer_benchmark(DistortionBenchmarks ${CMAKE_CURRENT_LIST_DIR}/distortion/DistortionBenchmarks.cpp LIBS Harnix Audio)
