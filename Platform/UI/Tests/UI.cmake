tessaryn_widget_test(UITests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/EventAndViewTests.cpp ${CMAKE_CURRENT_LIST_DIR}/ServicesTests.cpp
  LIBS UI TestSupport)
tessaryn_widget_test(UIDialogTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogTests.cpp LIBS UI TestSupport)
