/*
 * Drives the units under test as an audio host would and brings their output back as plain
 * vectors. A test opens a unit by subtype, sets formats and a source, initializes it and renders;
 * the host closes what it opened when it is destroyed. During a render the unit pulls from
 * Source::Render, which generates samples from a shape and logs what it was asked for. Allocations
 * made inside the render calls are added up in the host.
 */
#include "Mixer/Tests/UnitsTestHost.h"

#include "TestSupport/AllocationCounter.h"

namespace unitstest {

OSStatus Source::Render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32,
    UInt32 frames, AudioBufferList* data)
{
    auto* self = static_cast<Source*>(refCon);
    // The call is logged before the failure check, so a test also sees the pulls that were
    // answered with an error.
    ++self->calls;
    self->lastTimeStamp = *timeStamp;
    self->lastFlags = *flags;
    if (self->failure != noErr)
        return self->failure;
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* samples = static_cast<Float32*>(data->mBuffers[b].mData);
        for (UInt32 k = 0; k < frames; ++k)
            samples[k] = self->silent ? 0.0f : self->shape(b, timeStamp->mSampleTime + k);
    }
    if (self->silent)
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

UnitHost::UnitHost()
{
    // The units are found by description: nothing here names the mixer library otherwise.
    RegisterBuiltInUnits();
}

UnitHost::~UnitHost()
{
    for (auto it = m_opened.rbegin(); it != m_opened.rend(); ++it)
        CloseComponent(*it);
}

AudioUnit UnitHost::open(OSType subtype)
{
    OSType type
        = subtype == kMeterSubtype || subtype == kRecordingSubtype ? kAudioUnitType_Effect : kAudioUnitType_Mixer;
    ComponentDescription description { type, subtype, kBuiltInUnitManufacturer, 0, 0 };
    Component component = FindNextComponent(nullptr, &description);
    EXPECT_NE(component, nullptr);
    ComponentInstance unit = nullptr;
    // A failed open is reported but does not end the test; the null instance is returned and not
    // kept for closing.
    EXPECT_EQ(OpenAComponent(component, &unit), noErr);
    if (unit)
        m_opened.push_back(unit);
    return unit;
}

AUBase* UnitHost::base(AudioUnit unit)
{
    // The storage is an untyped pointer, so it is first taken as a ComponentBase and then
    // converted down to AUBase, which lets the compiler adjust the address.
    return static_cast<AUBase*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(unit)));
}

AudioStreamBasicDescription UnitHost::format(UInt32 channels)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = 44100.0;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    // Without interleaving each channel has a buffer of its own, so a frame is 4 bytes for any
    // channel count.
    f.mBytesPerPacket = f.mBytesPerFrame = 4;
    f.mFramesPerPacket = 1;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = 32;
    return f;
}

OSStatus UnitHost::setFormat(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element, UInt32 channels)
{
    AudioStreamBasicDescription f = format(channels);
    return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, element, &f, sizeof(f));
}

void UnitHost::feed(AudioUnit unit, Source& source, AudioUnitElement element)
{
    // Only the address of the source is passed, so the source must outlive the renders of this
    // unit.
    AURenderCallbackStruct callback { Source::Render, &source };
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, element,
                  &callback, sizeof(callback)),
        noErr);
}

OSStatus UnitHost::connect(AudioUnit destination, AudioUnitElement input, AudioUnit source)
{
    AudioUnitConnection connection { source, 0, input };
    return AudioUnitSetProperty(
        destination, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, input, &connection, sizeof(connection));
}

void UnitHost::disconnect(AudioUnit destination, AudioUnitElement input)
{
    EXPECT_EQ(connect(destination, input, nullptr), noErr);
}

void UnitHost::initialize(AudioUnit unit) { ASSERT_EQ(AudioUnitInitialize(unit), noErr); }

OSStatus UnitHost::setParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitParameterValue value)
{
    return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
}

Rendered UnitHost::render(
    AudioUnit unit, UInt32 frames, Float64 sampleTime, UInt32 bus, UInt64 hostTime, UInt32 timeStampFlags)
{
    AudioTimeStamp stamp {};
    stamp.mSampleTime = sampleTime;
    stamp.mHostTime = hostTime;
    stamp.mFlags = timeStampFlags;
    AudioBufferList* list = m_list.list();
    list->mNumberBuffers = kMaxBuffers;
    // Null data pointers ask the unit to supply its own buffers. The list is reused between
    // renders, so the count and the entries are reset first.
    for (UInt32 b = 0; b < kMaxBuffers; ++b)
        list->mBuffers[b] = AudioBuffer { 1, frames * UInt32(sizeof(Float32)), nullptr };

    Rendered result;
    {
        // The inner block ends the realtime scope before the results are copied, since filling the
        // vectors allocates.
        testsupport::RealtimeThreadScope realtime;
        std::uint64_t before = testsupport::realtimeAllocationCount();
        result.status = AudioUnitRender(unit, &result.flags, &stamp, bus, frames, list);
        m_renderAllocations += testsupport::realtimeAllocationCount() - before;
    }
    // After an error `channels` stays empty and must not be indexed.
    if (result.status != noErr)
        return result;
    for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
        const auto* samples = static_cast<const Float32*>(list->mBuffers[b].mData);
        result.channels.emplace_back(samples, samples + list->mBuffers[b].mDataByteSize / sizeof(Float32));
    }
    return result;
}

} // namespace unitstest
