#pragma once
// A cue waiting in a track for its start sample: the feeder to switch to and
// how it is to start.
#include "Engine/IFeeder.h"

namespace loop {

struct SPendingFeederParams {
    IFeederRef m_feeder;
    double m_offsetSamples = 0.0;
    double m_pitchRatio = 1.0;
    double m_cueBeat = 0.0;
    double m_offsetBeats = 0.0;
    double m_speedMultiplier = 1.0;
};

} // namespace loop
