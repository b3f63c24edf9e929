tessaryn_test(EngineStretchPrimitiveTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StretchPrimitiveTests.cpp ${CMAKE_CURRENT_LIST_DIR}/StretchVectorKernelTests.cpp
  LIBS Engine)
tessaryn_test(EngineStretchListTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StretchSliceRendererTests.cpp
  LIBS Engine)
