/*
 * Builds a small graph and drives it by hand, one device cycle at a time, without audio hardware.
 * Build installs the modules from source to output, each taking the previous one as its input, and
 * Supply feeds the test signal in at the top. Cycle pulls one block through the null output and
 * moves the host time and the frame count on together, so a test knows which frames it gets.
 * TestGain is the insert under test: it logs accepted parameter sets in a ring, which Sets reads
 * back.
 */
#include "Mixer/Tests/GraphsTestFixture.h"

#include <cstring>

#include "Audio/AudioUnitCalls.h"
#include "AudioUnitBase/ComponentEntryPoint.h"
#include "Mixer/Model/Error.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "Mixer/Units/UnitParameterInfo.h"

namespace graphstest {

TestGain::TestGain(ComponentInstance instance)
    : RealtimeParameters(instance)
{
    // These match the defaults that GetParameterInfo reports, and the two places have to stay in
    // step.
    SetParameterDefault(kGain, 1.0f);
    SetParameterDefault(kOffset, 0.0f);
}

OSStatus TestGain::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    // IDs are unsigned and run from 0 to kOffset, so one comparison covers the range.
    if (scope != kAudioUnitScope_Global || id > kOffset)
        return kAudioUnitErr_InvalidParameter;
    if (id == kGain)
        FillParameterInfo(outInfo, "gain", kAudioUnitParameterUnit_LinearGain, 0.0f, 4.0f, 1.0f, kReadWriteGlobal);
    else
        FillParameterInfo(outInfo, "offset", kAudioUnitParameterUnit_Generic, -1.0f, 1.0f, 0.0f,
            kReadWriteGlobal | kAudioUnitParameterFlag_NonRealTime);
    return noErr;
}

OSStatus TestGain::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
    AudioUnitParameterValue value, UInt32 bufferOffset)
{
    // The base class validates and stores first, and only sets it accepts are logged.
    OSStatus status = RealtimeParameters::SetParameter(id, scope, element, value, bufferOffset);
    if (status == noErr) {
        // The entry is written before the new count is released, and Sets acquires the count, so a
        // reader that sees the count also sees the entry. This relies on a single writer at a
        // time.
        UInt32 index = m_setCount.load(std::memory_order_relaxed);
        m_sets[index % kLog] = { id, value, bufferOffset };
        m_setCount.store(index + 1, std::memory_order_release);
    }
    return status;
}

OSStatus TestGain::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
    AudioBufferList& outBuffer, UInt32 inFramesToProcess)
{
    // Read once per call, so every channel and frame of the block uses the same values.
    const Float32 gain = RealtimeValue(kGain);
    const Float32 offset = RealtimeValue(kOffset);
    // Silent input does not mean silent output, because a non-zero offset is added to it.
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    // Stops at the smaller buffer count, so neither list is read past its end.
    for (UInt32 b = 0; b < inBuffer.mNumberBuffers && b < outBuffer.mNumberBuffers; ++b) {
        const auto* in = static_cast<const Float32*>(inBuffer.mBuffers[b].mData);
        auto* out = static_cast<Float32*>(outBuffer.mBuffers[b].mData);
        for (UInt32 i = 0; i < inFramesToProcess; ++i)
            out[i] = in[i] * gain + offset;
    }
    return noErr;
}

UInt32 TestGain::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    // The array is static because the caller keeps only a pointer to it. A null outInfo asks just
    // for the number of pairs.
    static const AUChannelInfo infos[] = { { -1, 2 }, { 1, 1 }, { -2, 6 } };
    if (outInfo)
        *outInfo = infos;
    return 3;
}

std::vector<TestGain::Set> TestGain::Sets() const
{
    const UInt32 count = m_setCount.load(std::memory_order_acquire);
    std::vector<Set> sets;
    // Starts at the oldest entry still in the ring. After 70 sets i runs from 6 to 69, which reads
    // slots 6 to 63 and then 0 to 5.
    for (UInt32 i = count > kLog ? count - kLog : 0; i < count; ++i)
        sets.push_back(m_sets[i % kLog]);
    return sets;
}

TestGain* TestGain::Of(AudioUnit unit)
{
    // The storage is taken as a ComponentBase pointer and cast down from there. Casting the raw
    // pointer straight to TestGain would skip any base class offset.
    return static_cast<TestGain*>(static_cast<ComponentBase*>(GetComponentInstanceStorage(unit)));
}

ComponentDescription BuiltIn(OSType type, OSType subtype) { return { type, subtype, kBuiltInUnitManufacturer, 0, 0 }; }

ComponentDescription TestGainDescription() { return { kAudioUnitType_Effect, kTestGainSubtype, kTestMaker, 0, 0 }; }

void RegisterTestUnits()
{
    // The static's initialiser runs once per process, so every test can call this without
    // registering a unit twice.
    static const bool registered = [] {
        RegisterBuiltInUnits();
        NullOutputUnit::Register();
        ComponentEntryPoint<TestGain>::Register(kAudioUnitType_Effect, kTestGainSubtype, kTestMaker, "Test Gain");
        return true;
    }();
    (void)registered;
}

// A ramp that repeats every 1000 frames: frame 1000 gives 0.001 and frame 1999 gives 1.0. The
// added 0.001 keeps each sample from frame 0 on above zero, so it differs from silence.
Float32 Signal(Float64 frame) { return Float32(SInt64(frame) % 1000) / 1000.0f + 0.001f; }

// The device buffers are sized here so that Cycle need not allocate. A cycle must not ask for more
// than 8192 frames.
GraphRig::GraphRig(Float64 startFrame)
    : m_nextFrame(startFrame)
    , m_left(8192)
    , m_right(8192)
{
    try {
        Build(startFrame);
    } catch (const KVError& error) {
        ADD_FAILURE() << "building the graph: " << error.Expression() << " failed with " << error.Status() << " at "
                      << error.File() << ":" << error.Line();
        // Rethrown after the report, because a test must not run on a half-built rig.
        throw;
    }
}

void GraphRig::Build(Float64 startFrame)
{
    RegisterTestUnits();
    pass.Initialize(BuiltIn(kAudioUnitType_Mixer, kPassThroughSubtype));
    sequenceTime.Initialize(BuiltIn(kAudioUnitType_Mixer, kSequenceTimeSubtype));
    output.Initialize({ kAudioUnitType_Output, kAudioUnitSubType_NullOutput, kAudioUnitManufacturer_Platform, 0, 0 });

    pass.Install(&owner, nullptr);
    // The refCon is set, but Supply works from the time stamp alone.
    AURenderCallbackStruct supplier { Supply, this };
    EXPECT_EQ(AudioUnitSetProperty(pass.GetUnit(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                  &supplier, sizeof(supplier)),
        noErr);
    chain.Install(&owner, &pass);
    sequenceTime.Install(&owner, chain.GetTail());
    output.Install(&owner, &sequenceTime);
    // The queue goes on the tail the chain has now, while it is still empty of inserts.
    owner.AttachParameterEventQueue(chain.GetTail());
    owner.Initialize();
    // The start frame is set before the graph starts, so the first cycle begins exactly there.
    EXPECT_EQ(AudioUnitSetProperty(sequenceTime.GetUnit(), kAudioUnitProperty_StartFrame, kAudioUnitScope_Global, 0,
                  &startFrame, sizeof(startFrame)),
        noErr);
    EXPECT_EQ(AUGraphStart(owner.GetGraph()), noErr);
}

GraphRig::~GraphRig()
{
    // Rendering stops before the queue is taken away. The members are then destroyed in reverse
    // order, which leaves the owner for last, after the modules installed in it.
    AUGraphStop(owner.GetGraph());
    owner.DetachParameterEventQueue(chain.GetTail());
}

KVModule* GraphRig::NewGain(Float32 gain, Float32 offset)
{
    RegisterTestUnits();
    // The caller owns the result until it gives it to a chain.
    auto* module = new KVModule;
    module->Initialize(TestGainDescription());
    module->GetIndexedParameter(kGain)->SetCurrentValue(gain);
    module->GetIndexedParameter(kOffset)->SetCurrentValue(offset);
    return module;
}

OSStatus GraphRig::Supply(
    void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32, UInt32 frames, AudioBufferList* data)
{
    // Channel b carries the signal times b + 1, which lets a test tell left from right.
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        for (UInt32 i = 0; i < frames; ++i)
            static_cast<Float32*>(data->mBuffers[b].mData)[i] = Signal(stamp->mSampleTime + i) * Float32(b + 1);
    return noErr;
}

const std::vector<Float32>& GraphRig::Cycle(UInt32 frames)
{
    AudioBufferListN<2> device;
    // The buffers point straight at the member vectors, so the render writes into them without a
    // copy.
    device->mBuffers[0] = { 1, UInt32(frames * sizeof(Float32)), m_left.data() };
    device->mBuffers[1] = { 1, UInt32(frames * sizeof(Float32)), m_right.data() };
    EXPECT_EQ(NullOutputUnit::RenderCycle(output.GetUnit(), frames, m_hostTime, device.list()), noErr);
    // Host time advances by exactly the rendered frames at 44100 Hz, so consecutive cycles follow
    // on without a gap.
    m_hostTime += NullOutputUnit::FramesToHostTime(frames, 44100.0);
    m_nextFrame += frames;
    return m_left;
}

} // namespace graphstest
