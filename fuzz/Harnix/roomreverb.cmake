# The room reverb's kernel under arbitrary layouts, rates, work-buffer sizes, coefficients, block lengths and samples.
tessaryn_fuzzer(room_reverb_kernel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/roomreverb/RoomReverbFuzzer.cpp
  LIBS HarnixCore)
