# The spectral noise reducer and spectral gate kernels under arbitrary rates, layouts, coefficients, block
# lengths and samples.
tessaryn_fuzzer(spectral_kernels
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spectral/SpectralKernelFuzzer.cpp
  LIBS HarnixCore)
