tessaryn_widget_test(DravuneTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DravuneTests.cpp LIBS Dravune UI TestSupport)
