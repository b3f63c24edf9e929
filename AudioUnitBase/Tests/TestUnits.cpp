/*
 * Implements small audio units with predictable output and registers them with the component
 * manager as the test program loads, so that tests can open them by description. Kernels hold a
 * pointer to their unit and read its global parameter on each call, so a parameter change takes
 * effect from the next call. Two entry routines count render calls in process-wide counters, which
 * shows whether a render went through the component's entry. Helpers supply stereo buffers and
 * time stamps for driving the units.
 */
#include "AudioUnitBase/Tests/TestUnits.h"

#include <algorithm>
#include <cstring>

#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "AudioUnitBase/ComponentEntryPoint.h"

namespace testunits {

// silence works both ways: when it comes in true, the output is zeroed without reading the input
// and the flag stays true. The stride steps over other channels' samples; with a stride of 2 this
// kernel touches indexes 0, 2, 4 and so on. Silent frames count as processed too.
void GainUnit::Kernel::Process(const Float32* in, Float32* out, UInt32 frames, UInt32 stride, bool& silence)
{
    framesProcessed += frames;
    if (silence) {
        for (UInt32 i = 0; i < frames; ++i)
            out[i * stride] = 0.0f;
        return;
    }
    Float32 gain = m_unit->gain();
    for (UInt32 i = 0; i < frames; ++i)
        out[i * stride] = in[i * stride] * gain;
    silence = false;
}

GainUnit::GainUnit(ComponentInstance instance)
    : AUEffectBase(instance)
{
    Globals()->SetParameter(kGainParameter, 1.0f);
}

void InPlaceUnit::Kernel::Process(Float32* data, UInt32 frames, bool& silence)
{
    // The incoming silence flag is not consulted, because an offset turns silent samples into a
    // signal: with the default of 1, a 0 becomes 1.
    Float32 offset = m_unit->Globals()->GetParameter(kGainParameter);
    for (UInt32 i = 0; i < frames; ++i)
        data[i] += offset;
    silence = false;
}

InPlaceUnit::InPlaceUnit(ComponentInstance instance)
    : AUInlineEffectBase(instance)
{
    Globals()->SetParameter(kGainParameter, 1.0f);
}

OSStatus SummingUnit::Render(AudioUnitRenderActionFlags& flags, const AudioTimeStamp& timeStamp, UInt32 frames)
{
    AudioBufferList& out = GetOutput(0)->GetBufferList().GetBufferList();
    // The inputs are added on top of the output, so it must start from zero. With no active input
    // the result is silence and noErr; a failed pull ends the render with whatever was summed
    // before it.
    for (UInt32 b = 0; b < out.mNumberBuffers; ++b)
        std::fill_n(static_cast<Float32*>(out.mBuffers[b].mData), frames, 0.0f);
    for (UInt32 bus = 0; bus < 2; ++bus) {
        AUInputElement* input = GetInput(bus);
        if (!input->IsActive())
            continue;
        OSStatus status = input->PullInput(flags, timeStamp, bus, frames);
        if (status != noErr)
            return status;
        const AudioBufferList& in = input->GetBufferList().GetBufferList();
        // A bus with fewer or more buffers than the output adds only those both have.
        for (UInt32 b = 0; b < std::min(in.mNumberBuffers, out.mNumberBuffers); ++b) {
            auto* source = static_cast<const Float32*>(in.mBuffers[b].mData);
            auto* target = static_cast<Float32*>(out.mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                target[i] += source[i];
        }
    }
    return noErr;
}

EntryCounts& gainEntryCounts()
{
    // Built on first use, so it is ready even for calls made during static initialisation. The
    // counts run on across tests unless a caller resets them.
    static EntryCounts counts;
    return counts;
}

EntryCounts& toneEntryCounts()
{
    static EntryCounts counts;
    return counts;
}

namespace {
// The gain unit's entry, counting the render calls that come through the component manager.
ComponentResult countingGainEntry(ComponentParameters* params, void* storage)
{
    if (params->what == kAudioUnitRenderSelect)
        ++gainEntryCounts().render;
    if (params->what == kAudioUnitRenderSliceSelect)
        ++gainEntryCounts().renderSlice;
    return ComponentEntryPoint<GainUnit>::Dispatch(params, storage);
}

// A source that is not built on the unit base: it serves its output format and render,
// and refuses the fast-dispatch query.
ComponentResult toneEntry(ComponentParameters* params, void* storage)
{
    auto* samples = static_cast<std::vector<Float32>*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto* args = ComponentArguments<ComponentOpenArgs>(params);
        // One block holds both channels: channel 0 at sample 0, channel 1 at sample 4096. The
        // close selector deletes it.
        SetComponentInstanceStorage(args->instance, new std::vector<Float32>(2 * 4096, kToneValue));
        return noErr;
    }
    case kComponentCloseSelect:
        delete samples;
        return noErr;
    case kAudioUnitGetPropertySelect: {
        auto* args = ComponentArguments<AudioUnitGetPropertyArgs>(params);
        if (args->inID != kAudioUnitProperty_StreamFormat)
            return kAudioUnitErr_InvalidProperty;
        AudioStreamBasicDescription format { 44100.0, kAudioFormatLinearPCM,
            kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 4, 1, 4, 2, 32, 0 };
        std::memcpy(args->outData, &format, sizeof(format));
        *args->ioDataSize = sizeof(format);
        return noErr;
    }
    case kAudioUnitRenderSelect: {
        ++toneEntryCounts().render;
        auto* args = ComponentArguments<AudioUnitRenderArgs>(params);
        AudioBufferList* list = args->ioData;
        for (UInt32 b = 0; b < list->mNumberBuffers && b < 2; ++b) {
            // A null pointer asks the source for memory, so the caller gets a pointer into this
            // instance's storage, valid until the component closes. Otherwise the caller's own
            // buffer is filled.
            if (!list->mBuffers[b].mData)
                list->mBuffers[b].mData = samples->data() + b * 4096;
            std::fill_n(static_cast<Float32*>(list->mBuffers[b].mData), args->inNumberFrames, kToneValue);
            list->mBuffers[b].mDataByteSize = args->inNumberFrames * sizeof(Float32);
        }
        return noErr;
    }
    default:
        return badComponentSelector;
    }
}

// Registration when the test program loads, as a library registers its units.
const bool g_registered = [] {
    ComponentDescription gain { kAudioUnitType_Effect, kGainSubtype, kManufacturer, 0, 0 };
    // Registered by hand because ComponentEntryPoint's own Register would bypass the counting
    // entry. The interleaved variant below runs the same class, but its calls are not counted.
    SetDefaultComponent(RegisterComponent(&gain, countingGainEntry, registerComponentGlobal, "Test: Gain", nullptr),
        defaultComponentAnyFlagsAnyManufacturerAnySubType);
    ComponentEntryPoint<InPlaceUnit>::Register(kAudioUnitType_Effect, kInPlaceSubtype, kManufacturer, "Test: In Place");
    ComponentEntryPoint<SummingUnit>::Register(kAudioUnitType_Mixer, kSumSubtype, kManufacturer, "Test: Sum");
    ComponentEntryPoint<GainUnit>::Register(
        kAudioUnitType_FirstInterface, kInterleavedSubtype, kManufacturer, "Test: Interleaved Gain");
    ComponentEntryPoint<NullKernelUnit>::Register(kAudioUnitType_Effect, kNullKernelSubtype, kManufacturer, "");
    ComponentEntryPoint<FailingUnit>::Register(kAudioUnitType_Effect, kFailingSubtype, kManufacturer, "Test: Fail");
    ComponentDescription tone { kAudioUnitType_Generator, kToneSubtype, kManufacturer, 0, 0 };
    RegisterComponent(&tone, toneEntry, registerComponentGlobal, "Test: Tone", nullptr);
    return true;
}();
} // namespace

AudioUnit openUnit(OSType type, OSType subtype, OSType manufacturer)
{
    ComponentDescription description { type, subtype, manufacturer, 0, 0 };
    Component component = FindNextComponent(nullptr, &description);
    return component ? OpenComponent(component) : nullptr;
}

StereoBuffers::StereoBuffers(UInt32 frameCount, Float32 value)
    : frames(frameCount)
{
    // Filled before the list is set up, since assign allocates the memory that the list's pointers
    // refer to.
    for (auto& samples : m_samples)
        samples.assign(frames, value);
    pointAtOwnSamples();
}

void StereoBuffers::pointAtOwnSamples()
{
    m_list->mNumberBuffers = 2;
    for (UInt32 c = 0; c < 2; ++c)
        m_list->mBuffers[c] = { 1, UInt32(frames * sizeof(Float32)), m_samples[c].data() };
}

// Sizes and samples stay; only the pointers go, which makes a renderer supply its own memory.
// pointAtOwnSamples() restores them.
void StereoBuffers::clearPointers()
{
    for (UInt32 c = 0; c < 2; ++c)
        m_list->mBuffers[c].mData = nullptr;
}

AudioTimeStamp timeStamp(Float64 sampleTime)
{
    AudioTimeStamp stamp {};
    stamp.mSampleTime = sampleTime;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    return stamp;
}

} // namespace testunits
