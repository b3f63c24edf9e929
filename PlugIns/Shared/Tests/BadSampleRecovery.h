#pragma once
// What the plug-in units' tests ask of samples no signal holds, as the effect
// library asks it of every effect: a sample at +inf, one that is no number and a
// burst of 1e30 in a steady tone leave the output finite and, 100 ms after each,
// within 1 dB of the tone's render without them.
#include "TestSupport/AudioUnitHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace pluginunittest {

// The level in decibels of samples [from, from + n), floored at -80 dB so that near silence compares as silence.
inline double LevelDb(const std::vector<float>& samples, std::size_t from, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = from; i < from + n; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return 10.0 * std::log10(std::max(sum / double(n), 1e-8));
}

// open() answers a unit freshly opened and initialised for the channels at the rate.
inline void ExpectBadSamplesForgotten(
    const std::function<std::unique_ptr<testsupport::AudioUnitHost>()>& open, UInt32 channels, double rate)
{
    const auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    std::vector<float> tone(at(1.75));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / rate));
    std::vector<float> spoilt = tone;
    const std::size_t events[] = { at(0.25), at(0.75), at(1.25) };
    spoilt[events[0]] = std::numeric_limits<float>::infinity();
    spoilt[events[1]] = std::numeric_limits<float>::quiet_NaN();
    std::fill_n(spoilt.begin() + static_cast<long>(events[2]), 16, 1e30f);

    const testsupport::AudioUnitHost::Signal clean = open()->Process({ channels, tone }, 512);
    const testsupport::AudioUnitHost::Signal heard = open()->Process({ channels, spoilt }, 512);
    const std::size_t window = at(0.01);
    for (UInt32 c = 0; c < channels; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        for (float s : heard[c])
            ASSERT_TRUE(std::isfinite(s));
        for (std::size_t e = 0; e < std::size(events); ++e) {
            const std::size_t end = e + 1 < std::size(events) ? events[e + 1] : tone.size();
            for (std::size_t from = events[e] + at(0.1); from + window <= end; from += window)
                ASSERT_NEAR(LevelDb(heard[c], from, window), LevelDb(clean[c], from, window), 1.0)
                    << "event " << e << ", " << double(from - events[e]) / rate << " s after it";
        }
    }
}

} // namespace pluginunittest
