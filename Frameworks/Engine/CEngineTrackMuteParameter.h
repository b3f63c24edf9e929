#pragma once
// A track's mute: besides the mixer's mute value it switches the mixer track
// off or on at once, so that a muted track costs nothing to render.
#include "Engine/CEngineParameter.h"

namespace loop {

class CEngineTrack;

class CEngineTrackMuteParameter : public CEngineParameter {
public:
    CEngineTrackMuteParameter(CEngine* engine, CEngineTrack* track, KVParameter* parameter);

    void setValue(float value) override;
    void scheduleSetValueAtBeat(float value, double beat) override;

private:
    // Used only while the parameter is attached, so it never outlives the track.
    CEngineTrack* m_track;
};

} // namespace loop
