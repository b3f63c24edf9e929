tessaryn_benchmark(ApplicationBenchmarks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/application/ApplicationBenchmarks.cpp
    ${PROJECT_SOURCE_DIR}/Application/Tests/TaggingFixtures.cpp
  LIBS TaggingApplication TestSupport)
if(TARGET ApplicationBenchmarks)
  target_include_directories(ApplicationBenchmarks PRIVATE ${PROJECT_SOURCE_DIR}/Application/Tests)
  tessaryn_ship_wendrel_bundle(ApplicationBenchmarks)
endif()
