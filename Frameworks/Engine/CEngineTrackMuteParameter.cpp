/*
 * Passes each mute value to the track first and then to the base parameter; without an engine
 * neither hears of it.
 */
#include "Engine/CEngineTrackMuteParameter.h"

#include "Engine/CEngineTrack.h"

namespace loop {

CEngineTrackMuteParameter::CEngineTrackMuteParameter(CEngine* engine, CEngineTrack* track, KVParameter* parameter)
    : CEngineParameter(engine, parameter, kValueConverterNone)
    , m_track(track)
{
}

void CEngineTrackMuteParameter::setValue(float value)
{
    if (!getEngine())
        return;
    // Beat 0.0 stands for an immediate change here; the scheduled variant below passes the real
    // beat.
    m_track->userSettingMute(value, 0.0);
    CEngineParameter::setValue(value);
}

void CEngineTrackMuteParameter::scheduleSetValueAtBeat(float value, double beat)
{
    if (!getEngine())
        return;
    m_track->userSettingMute(value, beat);
    CEngineParameter::scheduleSetValueAtBeat(value, beat);
}

} // namespace loop
