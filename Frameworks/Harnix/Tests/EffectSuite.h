#pragma once
// One suite that every effect of the library runs: information and flags,
// channel configurations, controllers, preset recall, the settings chunk in
// both byte orders, and processing of silence, an impulse and a sine.
#include "Harnix/CPROCFXPlugIn.h"
#include "Harnix/EffectDescription.h"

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

    std::string label;
    const EffectDescription* description;
    std::function<std::unique_ptr<CPROCFXPlugIn>()> create;
    std::vector<TextProbe> probes;
};

inline void PrintTo(const EffectUnderTest& effect, std::ostream* os) { *os << effect.label; }

class EffectSuite : public testing::TestWithParam<EffectUnderTest> { };
