# Graphs, the null output and the render gate; a render thread meets control edits here too.
tessaryn_test(AudioGraphTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/GraphTests.cpp LIBS Audio LABELS tsan)
