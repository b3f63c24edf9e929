# The modulation kernels per block at their worst-case settings, on noise and on silence, and
# each beside its nearest sox or ffmpeg effect on the same minute of audio.
tessaryn_peer_benchmark(ModulationBenchmarks ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationBenchmarks.cpp LIBS Harnix)
