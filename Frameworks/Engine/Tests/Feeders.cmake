# The plain and silent feeders, the factory and the render entry.
tessaryn_test(EngineFeederTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FeederTests.cpp ${CMAKE_CURRENT_LIST_DIR}/FeederRenderEntryTests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/FeederFixtures.cpp
  LIBS Engine Mixer Document Plinthe Foundation TestSupport)
