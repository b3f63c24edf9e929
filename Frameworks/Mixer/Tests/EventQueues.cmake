set(_mixer_tests ${CMAKE_CURRENT_LIST_DIR})
tessaryn_test(MixerEventQueueTests SOURCES ${_mixer_tests}/EventQueueTests.cpp LIBS Mixer)
tessaryn_test(MixerEventQueueStressTests SOURCES ${_mixer_tests}/EventQueueStressTests.cpp LIBS Mixer LABELS tsan)
