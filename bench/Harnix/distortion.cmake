# The distortion kernels per block, and beside sox's overdrive and ffmpeg's acrusher and asoftclip.
tessaryn_effect_peer_benchmark(DistortionBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/distortion/DistortionBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/distortion/DistortionKernels.cpp
  LIBS HarnixCore Audio)
