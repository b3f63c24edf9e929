#pragma once
// A song track's solo. The engine counts soloed tracks across all engines so
// that the preview track, which nobody solos, stays audible while any track is.
#include <atomic>

#include "Engine/CEngineParameter.h"

namespace loop {

class CEngineTrack;

class CEngineTrackSoloParameter : public CEngineParameter {
public:
    CEngineTrackSoloParameter(CEngine* engine, CEngineTrack* track, KVParameter* parameter);

    void setValue(float value) override;
    // Scheduled solos do not change the count.
    void scheduleSetValueAtBeat(float value, double beat) override;
    // A track that goes away while soloed no longer counts.
    void trackIsInvalid() override;

    static int getNumSoloedTracks() noexcept { return s_numSoloedTracks.load(std::memory_order_acquire); }

private:
    CEngineTrack* m_track;
    CEngine* m_engine;
    // Whether this parameter's solo is in the count, so the count can never go below 0 nor keep a dead track.
    bool m_counted = false;

    static std::atomic<int> s_numSoloedTracks;
};

} // namespace loop
