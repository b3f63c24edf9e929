tessaryn_test(FoundationUserDefaultsTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserDefaultsTests.cpp LIBS Foundation)
tessaryn_test(FoundationUserDefaultsThreadTests SOURCES ${CMAKE_CURRENT_LIST_DIR}/UserDefaultsThreadTests.cpp
  LIBS Foundation LABELS tsan)
