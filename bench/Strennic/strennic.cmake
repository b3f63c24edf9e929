tessaryn_benchmark(StrennicEditorBenchmarks
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/strennic/EditorPaintBenchmark.cpp
  LIBS Harnix HarnixTestEditor)
