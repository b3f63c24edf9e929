# The dynamics kernels per block, and beside sox's compand and ffmpeg's acompressor, deesser, alimiter, mcompand,
# adelay, stereotools, volume, astats and agate.
tessaryn_effect_peer_benchmark(DynamicsBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dynamics/DynamicsBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dynamics/DynamicsKernels.cpp
  LIBS HarnixCore Audio)
