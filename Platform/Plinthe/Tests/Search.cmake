# The loop search index: reading files into it, searching it, following changes on disk, and
# surviving damaged files and killed processes.
tessaryn_test(PlintheSearchTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/SearchTestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/SearchIndexTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/SearchIndexRecoveryTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/SearchIndexPlaceTests.cpp
  LIBS Plinthe PkgConfig::SQLITE3
  LABELS tsan)
