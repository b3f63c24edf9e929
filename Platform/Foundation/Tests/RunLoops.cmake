tessaryn_test(FoundationRunLoopTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RunLoopThreadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainThreadTimerTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HostServicesTests.cpp
  LIBS Foundation
  LABELS tsan)
