tessaryn_library(FoundationBundleProbe MODULE SOURCES ${CMAKE_CURRENT_LIST_DIR}/BundleProbe.cpp)
tessaryn_test(FoundationBundleTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BundleTests.cpp ${CMAKE_CURRENT_LIST_DIR}/LocalizedStringsTests.cpp
  LIBS Foundation ${CMAKE_DL_LIBS})
if(TARGET FoundationBundleTests)
  add_dependencies(FoundationBundleTests FoundationBundleProbe)
  target_compile_definitions(FoundationBundleTests PRIVATE
    BUNDLE_PROBE_PATH="$<TARGET_FILE:FoundationBundleProbe>"
    FOUNDATION_LIBRARY_PATH="$<TARGET_FILE:Foundation>")
endif()
