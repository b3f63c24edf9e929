#pragma once
// A song track's solo. The engine counts soloed tracks across all engines so
// that the preview track, which nobody solos, stays audible while any track is.
#include <atomic>

#include "Engine/CEngineParameter.h"

namespace loop {

class CEngineTrackSoloParameter : public CEngineParameter {
public:
    CEngineTrackSoloParameter(CEngine* engine, KVParameter* parameter);

    // Scheduled solos (the base's scheduleSetValueAtBeat) do not change the count.
    void setValue(float value) override;
    // A track that goes away while soloed no longer counts.
    void trackIsInvalid() override;

    static int getNumSoloedTracks() noexcept { return s_numSoloedTracks.load(std::memory_order_acquire); }

private:
    // Whether this parameter's solo is in the count, so the count can never go below 0 nor keep a dead track.
    std::atomic<bool> m_counted { false };

    static std::atomic<int> s_numSoloedTracks;
};

} // namespace loop
