# The equalizer kernels per block on noise and on silence, and a minute of noise through each beside sox and ffmpeg.
tessaryn_effect_peer_benchmark(EQBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq/EQBenchmarks.cpp ${CMAKE_CURRENT_LIST_DIR}/eq/EQKernels.cpp
  LIBS Harnix)
