set(harnix_test_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(HarnixTestEffect STATIC EXCLUDE_FROM_ALL
  ${harnix_test_dir}/TestGainDelayKernel.cpp ${harnix_test_dir}/TestGainDelayShell.cpp)
target_include_directories(HarnixTestEffect PUBLIC ${PROJECT_SOURCE_DIR}/Frameworks)
target_link_libraries(HarnixTestEffect PUBLIC HarnixCore)

tessaryn_test(HarnixFrameworkTests
  SOURCES
    ${harnix_test_dir}/TestEffectSuite.cpp
    ${harnix_test_dir}/PlugInBaseTests.cpp
    ${harnix_test_dir}/ShellBaseTests.cpp
    ${harnix_test_dir}/PresetTests.cpp
    ${harnix_test_dir}/SettingsChunkTests.cpp
    ${harnix_test_dir}/ControllerTests.cpp
    ${harnix_test_dir}/MappingTests.cpp
  LIBS Harnix HarnixTestEffect HarnixEffectSuite)

tessaryn_test(HarnixRegistryTests
  SOURCES ${harnix_test_dir}/RegistryTests.cpp
  LIBS Harnix)

# Every published effect's feedback loops at their extremes on full-scale noise.
tessaryn_test(HarnixFeedbackBoundTests
  SOURCES ${harnix_test_dir}/FeedbackBoundTests.cpp
  LIBS Harnix)

tessaryn_test(HarnixDspTests
  SOURCES
    ${harnix_test_dir}/FFTTests.cpp
    ${harnix_test_dir}/FilterTests.cpp
    ${harnix_test_dir}/LfoSyncTests.cpp
    ${harnix_test_dir}/UnitGeneratorTests.cpp
    ${harnix_test_dir}/KernelBaseTests.cpp
  LIBS HarnixCore)
if(TARGET HarnixDspTests)
  target_compile_definitions(HarnixDspTests PRIVATE HARNIX_TEST_DIR="${harnix_test_dir}")
  target_include_directories(HarnixDspTests PRIVATE ${PROJECT_SOURCE_DIR}/Frameworks)
  # What renders effects loads no window library: the kernels' tests are checked for it.
  add_test(NAME HarnixCoreLinksNoQt
    COMMAND sh -c "if ldd \"$1\" | grep -i qt; then echo 'links Qt'; exit 1; fi" sh $<TARGET_FILE:HarnixDspTests>)
endif()

tessaryn_test(HarnixConcurrencyTests
  SOURCES ${harnix_test_dir}/ConcurrentSetupTests.cpp
  LIBS HarnixCore HarnixTestEffect
  LABELS tsan)
