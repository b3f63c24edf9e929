# Fuzz target of the loop search: requests of any keywords, names and filters against a small
# index, checked against a plain reading of the same files; and tag texts and paths through the
# keyword vocabulary.
tessaryn_fuzzer(plinthe_search_request_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/search/PlintheSearchRequestFuzzer.cpp
  LIBS Plinthe)

# Fuzz target of the loop index's database file: any bytes where the index lies are opened, moved
# aside or made anew, and asked what every window asks, without a crash.
tessaryn_fuzzer(plinthe_index_file_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/search/PlintheIndexFileFuzzer.cpp
  LIBS Plinthe)

# Fuzz target of the records the index's folder watcher reads from inotify: any bytes, read into
# the files and folders that changed below the watched folders.
tessaryn_fuzzer(plinthe_change_records_fuzzer
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Plinthe/search/PlintheChangeRecordsFuzzer.cpp
  LIBS Plinthe)
