find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
tessaryn_test(QIVTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ChildProcess.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DecodedPng.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GeneratedOutputTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordTest.cpp
  LIBS QIV PNG::PNG ZLIB::ZLIB ${CMAKE_DL_LIBS})
if(TARGET QIVTests)
  target_compile_definitions(QIVTests PRIVATE QIV_IMAGE_GENERATOR="$<TARGET_FILE:qiv-image-generator>"
    QIV_GENERATED_DIR="${QIV_GENERATED_DIR}")
  add_dependencies(QIVTests qiv-image-generator)
endif()

tessaryn_test(QIVConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConcurrentLookupTest.cpp
  LIBS QIV
  LABELS tsan)
