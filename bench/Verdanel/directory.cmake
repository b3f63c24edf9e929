# The browser's Computer tab opening a folder of 10,000 loop files: from the folder chosen to the
# table's first rows painted, beside the same folder listed by ls and find.
tessaryn_benchmark(DirectoryListingBenchmarks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/directory/DirectoryListingBenchmarks.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Plinthe/Tests/SearchTestSupport.cpp
  LIBS Verdanel)
