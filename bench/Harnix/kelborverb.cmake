# The room reverb's kernel per block on noise and on silence, beside sox's reverb and ffmpeg's aecho over
# a minute, and at 192 kHz.
tessaryn_effect_peer_benchmark(KelborVerbBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kelborverb/KelborVerbBenchmarks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kelborverb/KelborVerbKernels.cpp
  LIBS HarnixCore)
