/*
 * Keeps one count of soloed tracks for the whole process and tells the engine when the first solo
 * begins and the last one ends.
 */
#include "Engine/CEngineTrackSoloParameter.h"

#include "Engine/CEngine.h"

namespace loop {

std::atomic<int> CEngineTrackSoloParameter::s_numSoloedTracks { 0 };

CEngineTrackSoloParameter::CEngineTrackSoloParameter(CEngine* engine, KVParameter* parameter)
    : CEngineParameter(engine, parameter, kValueConverterNone)
{
}

void CEngineTrackSoloParameter::setValue(float value)
{
    CEngine* engine = getEngine();
    if (!engine)
        return;
    bool solo = value != 0.0f;
    // Repeats pass without effect: 1.0 followed by 0.5 counts once, as both mean solo.
    if (m_counted.exchange(solo) != solo) {
        if (solo) {
            // fetch_add returns the old count, so adding 1 gives the new one.
            if (s_numSoloedTracks.fetch_add(1) + 1 == 1)
                engine->soloPreview(true);
        } else if (s_numSoloedTracks.fetch_sub(1) - 1 == 0) {
            engine->soloPreview(false);
        }
    }
    CEngineParameter::setValue(value);
}

void CEngineTrackSoloParameter::trackIsInvalid()
{
    CEngineParameter::trackIsInvalid();
    // The engine that would hear of it is going away too, so only the count changes.
    if (m_counted.exchange(false))
        s_numSoloedTracks.fetch_sub(1);
}

} // namespace loop
