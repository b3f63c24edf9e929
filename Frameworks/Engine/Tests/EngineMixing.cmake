# Parameters, effects and recorders of the engine, and the mixing side of its
# tracks, against the real mixer with test effect units registered by the test.
tessaryn_test(EngineMixingTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineMixingTests.cpp ${CMAKE_CURRENT_LIST_DIR}/MixingTestEffect.cpp
          ${CMAKE_CURRENT_LIST_DIR}/EngineTrackFixture.cpp
  LIBS Engine Mixer Document Plinthe Foundation)
