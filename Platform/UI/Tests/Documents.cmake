tessaryn_widget_test(UIDocumentTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DocumentTests.cpp LIBS UI TestSupport)
