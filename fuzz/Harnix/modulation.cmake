# The modulation kernels under arbitrary rates, layouts, coefficients, block lengths and samples.
tessaryn_fuzzer(modulation_kernels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/modulation/ModulationKernelFuzzer.cpp
  LIBS HarnixCore)
