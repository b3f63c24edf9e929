# The spectral noise reducer and the spectral gate per block on noise and silence, and a minute of noise
# through each beside sox's noisered and ffmpeg's afftdn and afftfilt.
tessaryn_effect_peer_benchmark(SpectralEffectBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spectral/SpectralEffectBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/spectral/SpectralKernels.cpp
  LIBS HarnixCore)
