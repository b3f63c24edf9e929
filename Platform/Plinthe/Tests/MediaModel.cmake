# Tests of the model side of the loop-media layer: sources and their interface
# objects, the media manager, markers, preferences, texts, key utilities and file nodes.
tessaryn_test(PlintheMediaModelTests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MediaModelTests.cpp ${CMAKE_CURRENT_SOURCE_DIR}/Tests/FileNodeTests.cpp
  LIBS Plinthe)
