# The pitch shifter's kernel per block on noise and silence and a minute of noise beside sox's pitch and ffmpeg's
# rubberband filter, and the pitch of its output for a fifth and an octave either way in each timing mode beside
# the same two peers on the same tone.
tessaryn_effect_peer_benchmark(PitchShiftBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pitch/PitchShiftBenchmarks.cpp ${CMAKE_CURRENT_LIST_DIR}/pitch/PitchShiftKernels.cpp
  LIBS HarnixCore)
