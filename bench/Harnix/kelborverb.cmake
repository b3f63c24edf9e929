# The room reverb's kernel per block on noise and on silence, beside sox's reverb and ffmpeg's aecho over
# a minute, and at 192 kHz.
tessaryn_peer_benchmark(KelborVerbBenchmarks ${CMAKE_CURRENT_LIST_DIR}/kelborverb/KelborVerbBenchmarks.cpp LIBS Harnix)
