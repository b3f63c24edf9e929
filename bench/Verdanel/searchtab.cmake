# The search tab over 10,000 indexed loop files: a results page of every one of them sorted by
# each column; the main thread's time per keystroke in the name field, with the search on its own
# thread beside it on the main thread as a synchronous search has it; and a name typed letter by
# letter to its page shown, both ways.
tessaryn_benchmark(SearchTabBenchmarks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/searchtab/SearchTabBenchmarks.cpp
    ${PROJECT_SOURCE_DIR}/Platform/Plinthe/Tests/SearchTestSupport.cpp
  LIBS Verdanel)
