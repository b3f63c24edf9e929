#include "EffectSuite.h"

#include "TestGainDelayShell.h"

INSTANTIATE_TEST_SUITE_P(Framework, EffectSuite,
    testing::Values(EffectUnderTest {
        .label = "TestGainDelay",
        .description = &TestGainDelayShell::Description(),
        .create = [] { return std::make_unique<TestGainDelayShell>(); },
        .probes = { { 1, 0, "-24.0" }, { 1, 54, "+3.0" }, { 1, 48, "0.0" }, { 2, 8, "8" }, { 3, 1, "Invert" } },
    }),
    [](const testing::TestParamInfo<EffectUnderTest>& info) { return info.param.label; });
