/*
 * Owns one kernel and keeps its pan, gain and mute in step with the values the base class stores.
 * A change of output format swaps the kernel and hands all three values over again, while input
 * formats leave it alone. Render pulls the input and passes both buffer lists to the kernel.
 */
#pragma once
// Places a track's signal in a mono, stereo or 5.1 mix through a panner
// kernel chosen by the output's channel count.
#include <memory>

#include "AudioUnitBase/AUBase.h"
#include "Mixer/Units/Panner.h"
#include "Mixer/Units/RealtimeParameters.h"

class AUSurroundPanner : public RealtimeParameters<AUBase, 3> {
public:
    explicit AUSurroundPanner(ComponentInstance instance);
    ~AUSurroundPanner() override;

    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
        AudioUnitParameterValue value, UInt32 bufferOffset) override;
    OSStatus RestoreState(const foundation::PropertyList& data) override;
    OSStatus Render(
        AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    bool StreamFormatWritable(AudioUnitScope, AudioUnitElement) override { return true; }
    bool ValidFormat(AudioUnitScope scope, AudioUnitElement element, const CAStreamBasicDescription& format) override;
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
        const CAStreamBasicDescription& prevFormat, const CAStreamBasicDescription& newFormat) override;

    // The unit keeps ownership, and the pointer dies when an output format change installs another
    // kernel, so do not hold on to it.
    Panner* GetPanner() const { return mPanner.get(); }

private:
    void InstallPanner(UInt32 outputChannels);
    // Needed after a kernel swap or a state restore, which bypass SetParameter.
    void HandPannerParameters();

    std::unique_ptr<Panner> mPanner;
};
