set(_mixer_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerConventionTests SOURCES ${_mixer_tests}/ConventionTests.cpp LIBS Mixer)
tessaryn_test(MixerSynchronizationTests SOURCES ${_mixer_tests}/SynchronizationTests.cpp LIBS Mixer LABELS tsan)
