#pragma once
// The context of a track's render entry: the feeder playing now and the one
// staged to take over at the switch sample, with how it is to start. Only the
// render entry touches it while the track plays; the track stages switches
// into it through updateFeederSwitchData on the render thread.
#include "Engine/IFeeder.h"

namespace loop {

struct SFeederSwitchData {
    IFeederRef m_currentFeeder;
    // Empty when no switch is staged.
    IFeederRef m_nextFeeder;
    // Sequence sample time at which the next feeder takes over; -1 = none.
    double m_switchSample = -1.0;
    double m_offsetSamples = 0.0;
    double m_pitchRatio = 1.0;
    double m_speedMultiplier = 1.0;
    double m_cueBeat = 0.0;
    double m_offsetBeats = 0.0;
};

} // namespace loop
