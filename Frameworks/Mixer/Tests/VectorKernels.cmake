set(_mixer_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerVectorKernelTests SOURCES ${_mixer_tests}/VectorKernelTests.cpp LIBS Mixer)
# Its own program: the alignment warnings are written once per process.
tessaryn_test(MixerVectorKernelWarningTests SOURCES ${_mixer_tests}/VectorKernelWarningTests.cpp LIBS Mixer)
