tessaryn_test(FoundationNotificationTests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/NotificationCenterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NotificationQueueTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MainThreadTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DistributedNotificationCenterTests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationEventQueueTests.cpp
  LIBS Foundation)
tessaryn_test(FoundationNotificationConcurrencyTests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NotificationConcurrencyTests.cpp
  LIBS Foundation
  LABELS tsan)
