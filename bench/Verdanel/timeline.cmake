tessaryn_benchmark(TimelineBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline/TimelinePaintBenchmark.cpp
  LIBS Verdanel)
tessaryn_benchmark(SectionWaveformBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline/SectionWaveformBenchmark.cpp
  LIBS Verdanel TestSupport)
if(TARGET SectionWaveformBenchmarks)
  target_include_directories(SectionWaveformBenchmarks PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks)
endif()
