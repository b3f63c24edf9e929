/*
 * Drives a mixer by hand through the null output unit, so a test decides when each render cycle
 * runs and can read the samples it produced. The rig's constructor registers the units, sets up
 * the mixer and runs a warm-up cycle; tracks then pull their input from a Source, whose address
 * travels as the callback's refcon. Each cycle renders into the rig's own channel buffers and
 * moves its host clock on.
 */
#include "Mixer/Tests/MixerCoreRig.h"

#include <cstdlib>

#include "Audio/AudioHardware.h"
#include "Audio/NullOutputUnit.h"
#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace mixercore {

void RegisterUnits()
{
    // The static initializer runs once per process, so later rigs skip registration. The final 0
    // in setenv keeps a backend already set in the environment.
    static const bool registered = [] {
        // No sound system is probed: the device layer's null device is the default output.
        setenv("TESSARYN_AUDIO_BACKEND", "null", 0);
        RegisterBuiltInUnits();
        NullOutputUnit::Register();
        return true;
    }();
    (void)registered;
}

OSStatus Source::Supply(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean*)
{
    auto* source = static_cast<Source*>(refcon);
    // Only the first kLog requests are stored, but the count goes on past them, so it can exceed
    // the number of valid entries.
    if (source->requestCount < kLog)
        source->requests[source->requestCount] = { sampletime, frames };
    ++source->requestCount;
    if (source->status != noErr)
        return source->status;
    // The signal gets the absolute sample time: frame 3 of a request at 512 is evaluated at 515,
    // which keeps it continuous across cycles.
    for (UInt32 c = 0; c < channels; ++c)
        for (UInt32 i = 0; i < frames; ++i)
            buffers[c][i] = source->signal(sampletime + i, c);
    return noErr;
}

Source Constant(Float32 value)
{
    Source source;
    source.signal = [value](Float64, UInt32) { return value; };
    return source;
}

KVAudioSupplierUPP Source::Proc()
{
    static const KVAudioSupplierUPP proc = NewKVAudioSupplierUPP(Supply);
    return proc;
}

MixerRig::MixerRig(UInt32 channels)
    : m_channels(8, std::vector<Float32>(8192))
{
    RegisterUnits();
    mixer.SetOutputDevice(kAudioUnitSubType_NullOutput, kAudioDeviceUnknown);
    mixer.SetMixFormat(channels, 0.0, true);
    mixer.KVGraphOwner::Initialize();
    // One silent cycle lets the master level glide up from zero before a test listens.
    mixer.GetTransport()->Start();
    Cycle();
    mixer.GetTransport()->Stop();
    mixer.GetTransport()->SetStartTime(0.0);
}

MixerRig::~MixerRig()
{
    if (mixer.GetTransport()->IsPlaying())
        mixer.GetTransport()->Stop();
}

KVTrack* MixerRig::AddTrack(Source& source, UInt32 features, UInt32 inputchannels, Float64 inputrate)
{
    KVTrack* track = mixer.CreateTrack(features);
    track->SetInputFormat(inputchannels, inputrate == 0.0 ? mixer.GetMixFormat().mSampleRate : inputrate);
    // The wrapper holds a pointer to the caller's source, so the source must outlive rendering of
    // this track.
    track->SetInputSupplier(new KVAudioSupplierUPPWrapper(Source::Proc(), &source), true);
    track->SetEnabledImmediate(true);
    return track;
}

OSStatus MixerRig::Cycle(UInt32 frames)
{
    AudioBufferListN<8> device;
    device->mNumberBuffers = mixer.GetMixChannelCount();
    for (UInt32 c = 0; c < device->mNumberBuffers; ++c) {
        // The filler makes samples the render leaves unwritten distinguishable from silence.
        // Frames must not exceed the 8192 allocated per channel.
        std::fill_n(m_channels[c].data(), frames, -99.0f);
        device->mBuffers[c] = { 1, UInt32(frames * sizeof(Float32)), m_channels[c].data() };
    }
    const OSStatus status
        = NullOutputUnit::RenderCycle(mixer.GetOutputModule()->GetUnit(), frames, m_hostTime, device.list());
    // The clock advances even when the render returned an error.
    m_hostTime += NullOutputUnit::FramesToHostTime(frames, mixer.GetMixFormat().mSampleRate);
    return status;
}

const UInt8* BusMemory(KVModule* module, AudioUnitScope scope)
{
    auto* unit = static_cast<AUBase*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(module->GetUnit())));
    AUIOElement* bus = scope == kAudioUnitScope_Input ? static_cast<AUIOElement*>(unit->GetInput(0))
                                                      : static_cast<AUIOElement*>(unit->GetOutput(0));
    return bus ? bus->GetBufferList().GetMemory() : nullptr;
}

OSStatus StatusOf(const std::function<void()>& body)
{
    // Only KVError becomes a status; other exceptions pass through to the caller.
    try {
        body();
    } catch (const KVError& error) {
        return error.Status();
    }
    return noErr;
}

} // namespace mixercore
