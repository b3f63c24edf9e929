# The stereo spread, direction mixer, exciter, sub-bass and oscillator kernels per block on noise and silence,
# and a minute of noise through each beside its nearest sox and ffmpeg effects.
tessaryn_effect_peer_benchmark(UtilityEffectBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/utility/UtilityEffectBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utility/UtilityKernels.cpp
  LIBS HarnixCore)
