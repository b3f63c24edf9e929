// The one place that decides which kind of feeder a track gets.
#include "Engine/CFeeder.h"
#include "Engine/CSilentFeeder.h"
#include "Engine/IFeeder.h"
#include "Engine/Stretch/CStretchFeeder.h"

namespace loop {

namespace {

IFeederRef makeFeeder(const CAudioSectionRef& section, IEngineTrack* track, bool looping, bool stretching, bool silent)
{
    CFeederRef feeder;
    // Silent wins over stretching; the section and the looping flag are then ignored.
    if (silent) {
        feeder = new CSilentFeeder(track);
    } else if (stretching) {
        feeder = new CStretchFeeder(section, track, 0);
        feeder->setLoopingState(looping);
        // A plain feeder throws on this call, so only the stretching branches make it.
        feeder->setStretchingState(true);
    } else {
        feeder = new CFeeder(section, track, 0);
        feeder->setLoopingState(looping);
    }
    // Runs last, once the modes are set. A silent feeder has no section, so it gets the short
    // silent format instead of file data.
    feeder->reloadFromAudioSource();
    return feeder;
}

} // namespace

IFeederRef IFeeder::feederFactory(const CAudioSectionRef& section, IEngineTrack* track, int /*unused*/, bool looping,
    bool stretching, bool silent, unsigned long /*unused1*/, unsigned long /*unused2*/)
{
    return makeFeeder(section, track, looping, stretching, silent);
}

IFeederRef IFeeder::feederFactory(const IFeederRef& feeder, bool looping, bool stretching, bool silent)
{
    CFeederRef made;
    if (silent) {
        // Only the track is taken from the old feeder; without one the silent feeder has no track.
        made = new CSilentFeeder(feeder ? feeder->getTrack() : nullptr);
    } else if (stretching) {
        made = new CStretchFeeder(feeder);
        made->setLoopingState(looping);
        made->setStretchingState(true);
    } else {
        made = new CFeeder(feeder);
        made->setLoopingState(looping);
    }
    // The copy constructor brought the old feeder's data along; this fetches it again, converted
    // to the engine's current output rate.
    made->reloadFromAudioSource();
    return made;
}

} // namespace loop
