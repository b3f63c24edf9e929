# The equalizer kernels per block on noise and on silence, and a minute of noise through each beside sox and ffmpeg.
tessaryn_peer_benchmark(EQBenchmarks ${CMAKE_CURRENT_LIST_DIR}/eq/EQBenchmarks.cpp LIBS Harnix)
