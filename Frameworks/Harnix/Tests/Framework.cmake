set(harnix_test_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(HarnixTestEffect STATIC EXCLUDE_FROM_ALL
  ${harnix_test_dir}/TestGainDelayKernel.cpp ${harnix_test_dir}/TestGainDelayShell.cpp)
target_include_directories(HarnixTestEffect PUBLIC ${harnix_test_dir})
target_link_libraries(HarnixTestEffect PUBLIC Harnix)

tessaryn_test(HarnixFrameworkTests
  SOURCES
    ${HARNIX_EFFECT_SUITE_SOURCES}
    ${harnix_test_dir}/TestEffectSuite.cpp
  LIBS Harnix HarnixTestEffect)
