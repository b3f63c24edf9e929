/*
 * Builds the plain feeder on an empty section and replaces its rendering, so a block is zeroed
 * without reading sample data.
 */
#include "Engine/CSilentFeeder.h"

#include "Document/CAudioSection.h"

namespace loop {

CSilentFeeder::CSilentFeeder(IEngineTrack* track)
    : CFeeder(CAudioSectionRef(), track, 0)
{
}

CSilentFeeder::~CSilentFeeder() = default;

bool CSilentFeeder::refersToAudioSection(const CAudioSectionRef& section) { return !section; }

OSStatus CSilentFeeder::audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers)
{
    if (!buffers)
        return paramErr;
    // Every pointer is checked before the tempo state or a buffer is touched, so a refused call
    // changes nothing.
    for (unsigned long channel = 0; channel < channels; ++channel) {
        if (!buffers[channel])
            return paramErr;
    }
    applyPendingTempoChange(sampleTime, frames);
    writeSilence(channels, buffers, 0, frames);
    return 0;
}

void CSilentFeeder::setTrackInputSampleRate(double rate) { m_format.mSampleRate = rate; }

} // namespace loop
