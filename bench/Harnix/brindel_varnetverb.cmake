# The gated reverb and compact reverb kernels per block on noise and silence, a minute of noise through
# each beside sox's reverb and ffmpeg's aecho, and their heaviest settings at 192 kHz stereo.
tessaryn_effect_peer_benchmark(BrindelVarnetVerbBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brindel_varnetverb/BrindelVarnetVerbBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/brindel_varnetverb/BrindelVarnetVerbKernels.cpp
  LIBS HarnixCore)
