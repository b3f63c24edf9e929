# Tests of the file side of the loop-media layer: walker, parser, tags, writer,
# sample data, transients and background readers.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
tessaryn_test(PlintheLoopFileTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/LoopFileTestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/TagSave.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/LoopFileReadingTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/TagWritingTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/SafeReplaceTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/MalformedFileTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/TransientTests.cpp
  LIBS Plinthe PkgConfig::SNDFILE
  TIMEOUT 600)

# The file-data tests convert rates with the resampler directly as well, for a reference.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
tessaryn_test(PlintheSampleDataTests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/LoopFileTestSupport.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/FileDataTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/SampleConverterTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/IOThreadTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/RecordingFileTests.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/Tests/PeaksCacheTests.cpp
  LIBS Plinthe PkgConfig::SNDFILE PkgConfig::SOXR
  LABELS tsan)

tessaryn_test(PlintheLoopUtilityTests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Tests/LoopUtilityTests.cpp
  LIBS Plinthe)
