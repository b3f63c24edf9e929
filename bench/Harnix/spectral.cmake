# The spectral noise reducer and the spectral gate per block on noise and silence, and a minute of noise
# through each beside sox's noisered and ffmpeg's afftdn and afftfilt.
tessaryn_peer_benchmark(SpectralEffectBenchmarks ${CMAKE_CURRENT_LIST_DIR}/spectral/SpectralEffectBenchmarks.cpp LIBS Harnix)
