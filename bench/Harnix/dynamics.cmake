# The dynamics kernels per block, and beside sox's compand and ffmpeg's acompressor, deesser, alimiter, mcompand, adelay, stereotools, volume and astats.
tessaryn_peer_benchmark(DynamicsBenchmarks ${CMAKE_CURRENT_LIST_DIR}/dynamics/DynamicsBenchmarks.cpp LIBS Harnix Audio)
