#pragma once
// Supplies one mixer track with sample data and switches at cued sample times.
// Only the engine library uses it.
#include "Audio/CoreAudioTypes.h"
#include "Document/DocumentTypes.h"
#include "Mixer/API/MixerAPI.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class IEngineTrack;
class IFeeder;
using IFeederRef = zeltrix::CSharedObjectRef<IFeeder>;

class IFeeder : public zeltrix::CSharedObject {
public:
    ~IFeeder() override = default;

    // The owning track, not retained.
    virtual IEngineTrack* getTrack() = 0;
    virtual bool getLoopingState() = 0;
    virtual void setLoopingState(bool looping) = 0;
    virtual bool getStretchingState() = 0;
    virtual void setStretchingState(bool stretching) = 0;
    virtual void getBasicDescription(AudioStreamBasicDescription* outFormat) = 0;
    virtual void setAdditionalAudioSection(const CAudioSectionRef& section) = 0;
    virtual bool refersToAudioSection(const CAudioSectionRef& section) = 0;
    // The render entry the track hands the mixer.
    virtual KVAudioSupplierProcPtr getSupplier() = 0;
    virtual OSStatus audioSupplier(double sampleTime, unsigned long channels, unsigned long frames, float** buffers)
        = 0;
    // Windows in sequence sample time; -1, -1 is none.
    virtual void startFadeIn(double start, double end) = 0;
    virtual void startFadeOut(double start, double end) = 0;
    virtual double getFadeTime() = 0;
    virtual OSStatus doFadeInsAndOuts(
        double sampleTime, unsigned long channels, unsigned long frames, float** buffers) noexcept = 0;
    virtual void setPlayheadToSample(double sample) = 0;
    virtual void setCueFrameTime(double cueSampleTime, double cueBeat) = 0;
    virtual void setInitialOffset(double offsetSamples, double offsetBeats) = 0;
    virtual void setPitchShift(double ratio) = 0;
    virtual void setSpeedMultiplier(double multiplier) = 0;
    virtual double beatsToSamplesRelative(double beats) = 0;

    // Silent, stretching or plain, then reloaded; the integer and the two
    // trailing values are not used.
    static IFeederRef feederFactory(const CAudioSectionRef& section, IEngineTrack* track, int unused, bool looping,
        bool stretching, bool silent, unsigned long unused1, unsigned long unused2);
    // The same choice, made from an existing feeder.
    static IFeederRef feederFactory(const IFeederRef& feeder, bool looping, bool stretching, bool silent);
};

} // namespace loop
