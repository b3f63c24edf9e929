set(harnix_editor_test_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(HarnixTestEditor STATIC EXCLUDE_FROM_ALL ${harnix_editor_test_dir}/TestEditorShell.cpp)
target_include_directories(HarnixTestEditor PUBLIC ${harnix_editor_test_dir}
  ${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests)
target_link_libraries(HarnixTestEditor PUBLIC Harnix)

tessaryn_test(HarnixEditorTests
  SOURCES
    ${harnix_editor_test_dir}/EditorTests.cpp
    ${harnix_editor_test_dir}/BuilderTests.cpp
  LIBS Harnix HarnixTestEditor)
if(TARGET HarnixEditorTests)
  set_property(TEST HarnixEditorTests APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp")
endif()

tessaryn_test(HarnixEditorWindowTest
  SOURCES ${harnix_editor_test_dir}/EditorWindowTest.cpp ${PROJECT_SOURCE_DIR}/Platform/UI/Tests/XvfbServer.cpp
  LIBS Harnix HarnixTestEditor StrennicHost
  TIMEOUT 120)
if(TARGET HarnixEditorWindowTest)
  target_include_directories(HarnixEditorWindowTest PRIVATE ${PROJECT_SOURCE_DIR}/Platform/UI/Tests)
  # A real X connection: the X keyboard library's reads need their own suppression (asan-x11.supp).
  set_property(TEST HarnixEditorWindowTest APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Platform/Strennic/Tests/lsan.supp"
    "ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:suppressions=${PROJECT_SOURCE_DIR}/Platform/UI/Tests/asan-x11.supp")
endif()
