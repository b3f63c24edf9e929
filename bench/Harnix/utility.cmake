# The stereo spread, direction mixer and exciter kernels per block on noise and silence, and a minute
# of noise through each beside its nearest sox and ffmpeg effects.
tessaryn_peer_benchmark(UtilityEffectBenchmarks ${CMAKE_CURRENT_LIST_DIR}/utility/UtilityEffectBenchmarks.cpp LIBS Harnix)
