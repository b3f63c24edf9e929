# The pitch shifter's kernel under arbitrary rates, layouts, coefficients, block lengths and samples.
tessaryn_fuzzer(pitch_shift_kernel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pitch/PitchShiftFuzzer.cpp
  LIBS HarnixCore)
