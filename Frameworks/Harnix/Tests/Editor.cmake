set(harnix_editor_test_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(HarnixTestEditor STATIC EXCLUDE_FROM_ALL ${harnix_editor_test_dir}/TestEditorShell.cpp)
target_include_directories(HarnixTestEditor PUBLIC ${PROJECT_SOURCE_DIR}/Frameworks
  ${PROJECT_SOURCE_DIR}/Platform)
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

harnix_window_test(HarnixEditorWindowTest SOURCES ${harnix_editor_test_dir}/EditorWindowTest.cpp LIBS HarnixTestEditor)
