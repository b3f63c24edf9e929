#include "Mixer/Units/BuiltInUnits.h"

#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Mixer/Units/AUBypassThrough.h"
#include "Mixer/Units/AUMeter.h"
#include "Mixer/Units/AUMuter.h"
#include "Mixer/Units/AUOutputBusJoiner.h"
#include "Mixer/Units/AUPassThrough.h"
#include "Mixer/Units/AURecording.h"
#include "Mixer/Units/AUScoper.h"
#include "Mixer/Units/AUSequenceTime.h"
#include "Mixer/Units/AUSurroundPanner.h"
#include "Mixer/Units/AUUnityMixer.h"
#include "Mixer/Units/AUVolumeLevel.h"

namespace {

bool registerAll()
{
    // A failed registration only means that unit cannot be opened; the mixer reports that when it tries.
    ComponentEntryPoint<AUPassThrough>::Register(kAudioUnitType_Mixer, kPassThroughSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUMuter>::Register(kAudioUnitType_Mixer, kMuterSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUVolumeLevel>::Register(kAudioUnitType_Mixer, kVolumeLevelSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUSequenceTime>::Register(kAudioUnitType_Mixer, kSequenceTimeSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUUnityMixer>::Register(kAudioUnitType_Mixer, kUnityMixerSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUSurroundPanner>::Register(
        kAudioUnitType_Mixer, kSurroundPannerSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUScoper>::Register(kAudioUnitType_Mixer, kScoperSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUOutputBusJoiner>::Register(
        kAudioUnitType_Mixer, kOutputBusJoinerSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUMeter>::Register(kAudioUnitType_Effect, kMeterSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AURecording>::Register(kAudioUnitType_Effect, kRecordingSubtype, kBuiltInUnitManufacturer);
    ComponentEntryPoint<AUBypassThrough>::Register(
        kAudioUnitType_Mixer, kBypassThroughSubtype, kBuiltInUnitManufacturer);
    return true;
}

// Runs while the library loads; the component registry is made on first use, so the order of
// static initialisation across libraries does not matter.
[[maybe_unused]] const bool sRegisteredAtLoad = (RegisterBuiltInUnits(), true);

} // namespace

void RegisterBuiltInUnits()
{
    static const bool registered = registerAll();
    (void)registered;
}
