# The modulation kernels per block at their worst-case settings, on noise and on silence, and
# each beside its nearest sox or ffmpeg effect on the same minute of audio.
tessaryn_effect_peer_benchmark(ModulationBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationKernels.cpp
  LIBS HarnixCore)
