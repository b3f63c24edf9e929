tessaryn_test(AudioComponentTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComponentManagerTests.cpp LIBS Audio)
# Threads meet here: these also run under ThreadSanitizer.
tessaryn_test(AudioRealtimeTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealtimeSnapshotTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ParameterListenerTests.cpp
  LIBS Audio LABELS tsan)
tessaryn_test(AudioSampleCodecTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/PCMSampleCodecTests.cpp LIBS Audio)
# Which threads may call render entry points and control-side functions.
tessaryn_test(AudioRealtimeCheckTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/RealtimeCheckTests.cpp LIBS Audio)
