include(${CMAKE_CURRENT_LIST_DIR}/../Resources/WendrelBundle.cmake)

tessaryn_test(EngineTrackTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTrackTests.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineTrackFixture.cpp
  LIBS Engine Mixer Document Plinthe Foundation)

# A program whose resources hold no "Wendrel.bundle".
tessaryn_test(EngineTrackWithoutBundleTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTrackWithoutBundleTests.cpp
  LIBS Engine Foundation)
if(TARGET EngineTrackWithoutBundleTests)
  set_target_properties(EngineTrackWithoutBundleTests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/WithoutBundles)
endif()

tessaryn_test(EngineTrackStressTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EngineTrackStressTests.cpp ${CMAKE_CURRENT_LIST_DIR}/EngineTrackFixture.cpp
  LIBS Engine Mixer Document Plinthe Foundation
  LABELS tsan)
