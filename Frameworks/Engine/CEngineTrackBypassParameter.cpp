/*
 * Presents the bypass of a track's effect chain as a parameter by passing reads and writes
 * straight to the track, so no value is kept here. Writes end in scheduleSetValueAtBeat and reads
 * in getValue. Both load the track pointer atomically; once trackIsInvalid has cleared it, writes
 * do nothing and reads give 0.
 */
#include "Engine/CEngineTrackBypassParameter.h"

#include "Engine/CEngineTrack.h"

namespace loop {

CEngineTrackBypassParameter::CEngineTrackBypassParameter(CEngine* engine, CEngineTrack* track)
    : CEngineParameter(engine, nullptr, kValueConverterNone)
    , m_track(track)
{
}

void CEngineTrackBypassParameter::setValue(float value) { scheduleSetValueAtBeat(value, 0.0); }

float CEngineTrackBypassParameter::getValue() const
{
    CEngineTrack* track = m_track.load(std::memory_order_acquire);
    if (!track)
        return 0.0f;
    return track->getEffectChainBypass() ? 1.0f : 0.0f;
}

float CEngineTrackBypassParameter::getValueRefresh() const { return getValue(); }

void CEngineTrackBypassParameter::scheduleSetValueAtBeat(float value, double beat)
{
    // Only exactly 0 turns the bypass off, so 0.5 bypasses just as 1.0 does.
    if (CEngineTrack* track = m_track.load(std::memory_order_acquire))
        track->setEffectChainBypassAtBeat(value != 0.0f, beat);
}

void CEngineTrackBypassParameter::copyName(std::string*) { }

void CEngineTrackBypassParameter::getRange(float*, float*, float*, unsigned long*, unsigned long*) { }

bool CEngineTrackBypassParameter::getIsMeter() { return false; }

void CEngineTrackBypassParameter::getIndexedValueStrings(std::vector<std::string>*) { }

bool CEngineTrackBypassParameter::getIsRealTime() { return true; }

void CEngineTrackBypassParameter::trackIsInvalid()
{
    CEngineParameter::trackIsInvalid();
    // The release store pairs with the acquire loads in getValue and scheduleSetValueAtBeat.
    m_track.store(nullptr, std::memory_order_release);
}

} // namespace loop
