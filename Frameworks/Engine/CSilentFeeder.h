#pragma once
// The feeder a track plays when no section sounds: silence in every channel,
// while still applying the track's pending tempo changes.
#include "Engine/CFeeder.h"

namespace loop {

class CSilentFeeder : public CFeeder {
public:
    explicit CSilentFeeder(IEngineTrack* track);
    ~CSilentFeeder() override;

    // True exactly for the empty section.
    bool refersToAudioSection(const CAudioSectionRef& section) override;
    OSStatus audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers) override;
    // Only the format's rate follows: there is no file to convert.
    void setTrackInputSampleRate(double rate) override;
};

} // namespace loop
