#pragma once
// Tests that measure what only one kind of build can show are compiled as disabled tests in the
// others: gtest lists them as disabled, and no run counts them as passed or skipped.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSARYN_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSARYN_SANITIZED_BUILD 1
#endif
#endif
#ifndef TESSARYN_SANITIZED_BUILD
#define TESSARYN_SANITIZED_BUILD 0
#endif

// The name of a test that times the program within a millisecond or a frame: it runs in the build
// without sanitizers, whose checks slow one side of the measurement by more than that.
#if TESSARYN_SANITIZED_BUILD
#define TESSARYN_TIMED_TEST(name) DISABLED_##name
#else
#define TESSARYN_TIMED_TEST(name) name
#endif

// The name of a test of the thread marks' checks: it runs in the checked builds (TESSARYN_RT_CHECKS),
// the only ones that check.
#if TESSARYN_RT_CHECKS
#define TESSARYN_CHECKED_BUILD_TEST(name) name
#else
#define TESSARYN_CHECKED_BUILD_TEST(name) DISABLED_##name
#endif
