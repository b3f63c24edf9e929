tessaryn_benchmark(ApplicationBenchmarks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/application/ApplicationBenchmarks.cpp
    ${PROJECT_SOURCE_DIR}/Application/Tests/TaggingFixtures.cpp
  LIBS TaggingApplication TestSupport)
if(TARGET ApplicationBenchmarks)
  target_include_directories(ApplicationBenchmarks PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  tessaryn_ship_wendrel_bundle(ApplicationBenchmarks)
endif()

# Saving the tags of 100 files beside libsndfile rewriting them, and the preview's start latency.
pkg_check_modules(SAVE_PREVIEW_BENCH_SNDFILE IMPORTED_TARGET sndfile)
tessaryn_benchmark(SaveAndPreviewBenchmarks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/application/SaveAndPreviewBenchmarks.cpp
    ${PROJECT_SOURCE_DIR}/Application/Tests/TaggingFixtures.cpp
    ${PROJECT_SOURCE_DIR}/Application/Tests/PreviewRecording.cpp
  LIBS TaggingApplication TestSupport MiddlemanPlaybackSong PkgConfig::SAVE_PREVIEW_BENCH_SNDFILE)
if(TARGET SaveAndPreviewBenchmarks)
  target_include_directories(SaveAndPreviewBenchmarks PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/Frameworks ${CMAKE_CURRENT_LIST_DIR}/..)
  tessaryn_ship_wendrel_bundle(SaveAndPreviewBenchmarks)
endif()
