# The equalizer kernels per block on noise and on silence, and a minute of noise through each beside sox and ffmpeg.
tessaryn_effect_peer_benchmark(EQBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq/EQBenchmarks.cpp ${CMAKE_CURRENT_LIST_DIR}/eq/EQKernels.cpp
  LIBS HarnixCore)
# What a knob moved on the five-band equalizer's shell costs, with the graph its editor draws.
tessaryn_benchmark(EQShellBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/eq/EQShellBenchmarks.cpp
  LIBS Harnix)
