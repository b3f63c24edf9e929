#pragma once
// One suite that every effect of the library runs: information and flags,
// channel configurations, controllers and their texts, preset recall, the
// settings chunk in both byte orders, processing of silence, an impulse and a
// sine with the latency the effect reports, the tail cleared by Reset, blocks
// of any length, the usual sample rates and a rate change after set-up, bad
// values of every kind, samples no signal holds forgotten within a tenth of a
// second, a render without allocation, and the editor.
//
// An effect family joins with one instantiation:
//   INSTANTIATE_TEST_SUITE_P(Dynamics, EffectSuite, testing::Values(EffectUnderTest { ... }), EffectSuiteName);
#include "Harnix/Editors/EditorDescription.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/PlugIn/EffectDescription.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct EffectUnderTest {
    // A value text expected of a controller at a fader position.
    struct TextProbe {
        long controller;
        long position;
        std::string text;
    };
    // A controller set to a value in its unit.
    struct Setting {
        long controller;
        float value;
    };

    std::string label;
    const EffectDescription* description;
    std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
    // The editor of an effect with one, built offscreen with every control in place.
    const EditorDescription* editor = nullptr;
    std::vector<TextProbe> probes {};
    // Settings under which an impulse comes out; its first sample then lies exactly at the
    // latency the effect reports (a look-ahead, a delay), which should not be 0 here.
    std::vector<Setting> latencySettings {};
    // The latency settings only open a path that passes an impulse at once (a dry path beside a
    // low-pass, which rises over several samples); the effect has no latency of its own.
    bool zeroLatency = false;
    // Whether the output is the same however the signal is cut into blocks (false for effects
    // that move their parameters once per block).
    bool blockInvariant = true;
    // The effect makes a signal of its own (a test tone): after Reset it starts over as when new
    // rather than falling silent.
    bool generator = false;
};

inline void PrintTo(const EffectUnderTest& effect, std::ostream* os) { *os << effect.label; }

inline std::string EffectSuiteName(const testing::TestParamInfo<EffectUnderTest>& info) { return info.param.label; }

class EffectSuite : public testing::TestWithParam<EffectUnderTest> { };
