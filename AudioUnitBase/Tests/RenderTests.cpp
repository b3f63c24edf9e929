/*
 * Drives audio units through the platform calls and checks the samples, action flags, buffer
 * addresses, error codes, notifications and allocations that come back. The fixture opens the
 * units and closes them at the end; its helpers attach a callback or link two units, and a render
 * on the last unit then pulls data through the whole chain. The callback writes a ramp whose
 * values tell buffer and index, so an expected number shows which sample arrived and what was done
 * to it. Units are given plain addresses of sources and logs in the test body, which must outlast
 * the last render.
 */
#include <gtest/gtest.h>

#include "Audio/AudioUnitParameters.h"
#include "AudioUnitBase/AUInputElement.h"
#include "AudioUnitBase/AUOutputElement.h"
#include "AudioUnitBase/AURenderFootprint.h"
#include "AudioUnitBase/Tests/TestUnits.h"
#include "TestSupport/AllocationCounter.h"

using namespace testunits;

namespace {

// A render callback that fills every buffer with a ramp (or leaves it marked silent).
struct Source {
    // The value at index 0 of buffer 0. With the default, index i of buffer b holds 1000 * b + i +
    // 1, so 1004 means buffer 1, index 3, as long as a buffer has no more than 1000 samples.
    Float32 start = 1.0f;
    bool silent = false;
    int calls = 0;
    // The sample count comes from each buffer's byte size and not from the frame argument, so the
    // same code fills one-channel and interleaved buffers, and renderSlice can pass 0 frames. Each
    // mData must already point to memory, because the samples are written straight through it.
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
        UInt32 frames, AudioBufferList* data)
    {
        auto* self = static_cast<Source*>(refCon);
        ++self->calls;
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            auto* samples = static_cast<Float32*>(data->mBuffers[b].mData);
            UInt32 count = data->mBuffers[b].mDataByteSize / sizeof(Float32);
            for (UInt32 i = 0; i < count; ++i)
                samples[i] = self->silent ? 0.0f : self->start + Float32(b * 1000 + i);
        }
        // Zeros are written as well as flagged, so a reader that ignores the flag still gets
        // silence. The OR keeps the bits that were already set.
        if (self->silent)
            *flags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }
    // The first-interface callback shape: flags by value, one interleaved buffer.
    static OSStatus renderSlice(
        void* refCon, AudioUnitRenderActionFlags flags, const AudioTimeStamp* stamp, UInt32 bus, AudioBuffer* buffer)
    {
        // Copying the AudioBuffer copies only its pointer and sizes, so the ramp lands in the
        // caller's memory. The flags are a by-value copy, so a silence bit set by render does not
        // get back to the caller.
        AudioBufferListN<1> list;
        list->mBuffers[0] = *buffer;
        return render(refCon, &flags, stamp, bus, 0, list.list());
    }
};

// Remembers the opened units so that TearDown can close them after the test body has ended.
// Sources and logs declared in a body are gone by then, so closing must not call back into them.
class Rendering : public ::testing::Test {
protected:
    // EXPECT is used because gtest's ASSERT needs a function that returns void; a failed open is
    // therefore reported, but the code goes on with the null unit.
    AudioUnit open(OSType type, OSType subtype, bool initialize = true)
    {
        AudioUnit unit = openUnit(type, subtype);
        EXPECT_NE(unit, nullptr);
        if (initialize) {
            EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        }
        opened.push_back(unit);
        return unit;
    }
    // The unit gets the address of the source, not a copy. A failed ASSERT in here leaves only
    // this helper, not the test that called it.
    void feed(AudioUnit unit, Source& source, AudioUnitElement element = 0)
    {
        AURenderCallbackStruct callback { Source::render, &source };
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, element,
                      &callback, sizeof(callback)),
            noErr);
    }
    // Links output 0 of source to one input of destination. The input number is given twice, as
    // the element of the property call and inside the connection, and the two must agree.
    void connect(AudioUnit destination, AudioUnitElement input, AudioUnit source)
    {
        AudioUnitConnection connection { source, 0, input };
        ASSERT_EQ(AudioUnitSetProperty(destination, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, input,
                      &connection, sizeof(connection)),
            noErr);
    }
    // Renders bus 0 and leaves the resulting action flags in lastFlags, which holds the flags of
    // the latest call only.
    OSStatus render(AudioUnit unit, StereoBuffers& buffers, UInt32 frames, Float64 sampleTime = 0)
    {
        AudioTimeStamp stamp = timeStamp(sampleTime);
        AudioUnitRenderActionFlags flags = 0;
        lastFlags = 0;
        // Opened once the stamp and flags are ready, so that the scope covers the unit's work; it
        // stays open until the function returns.
        testsupport::RealtimeThreadScope realtime;
        OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, frames, buffers.list());
        lastFlags = flags;
        return status;
    }
    void TearDown() override
    {
        // Closes in opening order, so a source that was opened first goes before the unit it
        // feeds.
        for (AudioUnit unit : opened)
            CloseComponent(unit);
    }

    std::vector<AudioUnit> opened;
    AudioUnitRenderActionFlags lastFlags = 0;
};

TEST_F(Rendering, GainEffectIntoCallerBuffersAndIntoItsOwn)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    Source source;
    feed(gain, source);
    ASSERT_EQ(AudioUnitSetParameter(gain, kGainParameter, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);

    StereoBuffers buffers(64);
    ASSERT_EQ(render(gain, buffers, 64), noErr);
    // The ramp holds 4 at index 3, which a gain of 2 turns into 8; buffer 1 starts at 1001 and so
    // gives 2002.
    EXPECT_EQ(buffers.channel(0)[3], 8.0f);
    EXPECT_EQ(buffers.channel(1)[0], 2002.0f);
    EXPECT_FALSE(lastFlags & kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(baseOf(gain)->GetLastRenderSampleTime(), 0.0);

    // With null data pointers the unit has to supply the memory and write its address and byte
    // size into the list. channel(1) still names the test's own memory, so the two addresses must
    // differ.
    buffers.clearPointers();
    ASSERT_EQ(render(gain, buffers, 32, 64), noErr);
    auto* own = static_cast<Float32*>(buffers.list()->mBuffers[1].mData);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, buffers.channel(1));
    // Buffer 1 holds 1002 at index 1, and doubling gives 2004.
    EXPECT_EQ(own[1], 2004.0f);
    EXPECT_EQ(buffers.list()->mBuffers[1].mDataByteSize, 32u * 4);
    EXPECT_EQ(baseOf(gain)->GetLastRenderSampleTime(), 64.0);
}

TEST_F(Rendering, ConnectedInputUsesTheFastEntryOrFallsBackToThePlatformCall)
{
    // Left uninitialized by the test; the chain must render from it all the same.
    AudioUnit tone = open(kAudioUnitType_Generator, kToneSubtype, false);
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    AudioUnit sum = open(kAudioUnitType_Mixer, kSumSubtype);
    connect(gain, 0, tone); // the tone source answers no fast entry
    connect(sum, 0, gain);
    ASSERT_EQ(AudioUnitSetParameter(gain, kGainParameter, kAudioUnitScope_Global, 0, 4.0f, 0), noErr);

    // Only the change in these counters is compared, because earlier renders in the same process
    // may have raised them. The single pull adds one call for the tone unit and none for the gain
    // unit.
    int toneCalls = toneEntryCounts().render, gainCalls = gainEntryCounts().render;
    StereoBuffers buffers(128);
    ASSERT_EQ(render(sum, buffers, 128), noErr);
    EXPECT_EQ(buffers.channel(0)[0], 4 * kToneValue);
    EXPECT_EQ(buffers.channel(1)[127], 4 * kToneValue);
    EXPECT_EQ(toneEntryCounts().render, toneCalls + 1);
    EXPECT_EQ(gainEntryCounts().render, gainCalls); // reached through the fast entry, not the manager
}

TEST_F(Rendering, TwoInputsAreSummed)
{
    AudioUnit sum = open(kAudioUnitType_Mixer, kSumSubtype);
    Source a, b;
    // A different start keeps the two ramps apart, so an input that was missed or added twice
    // would give a wrong sum.
    b.start = 100.0f;
    feed(sum, a, 0);
    feed(sum, b, 1);
    EXPECT_EQ(baseOf(sum)->GetNumberOfInputsWithSource(), 2);
    StereoBuffers buffers(16);
    ASSERT_EQ(render(sum, buffers, 16), noErr);
    // Frame 2 is 1 + 2 from the first source and 100 + 2 from the second, so 105. Frame 0 of
    // buffer 1 adds 1001 and 1100.
    EXPECT_EQ(buffers.channel(0)[2], 3.0f + 102.0f);
    EXPECT_EQ(buffers.channel(1)[0], 1001.0f + 1100.0f);
}

TEST_F(Rendering, APullNotesTheObjectsOfItsChainInTheFootprintBeingRecorded)
{
    AudioUnit upstream = open(kAudioUnitType_Effect, kGainSubtype);
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    Source source;
    feed(upstream, source);
    connect(gain, 0, upstream);
    // Looks through the whole record, because the order in which a pull notes its objects is not
    // part of what is checked.
    auto holds = [](const AURenderFootprint& footprint, const void* address) {
        for (UInt32 i = 0; i < footprint.Count(); ++i)
            if (footprint.Address(i) == address)
                return true;
        return false;
    };
    StereoBuffers buffers(64);
    AURenderFootprint outer, inner;
    {
        AURenderFootprint::Recording recording(outer);
        AURenderFootprint::Note({ &buffers });
        {
            // The render runs while this nested recording is open, so its addresses go to inner,
            // whereas the two direct Note calls around the block go to outer.
            AURenderFootprint::Recording nested(inner);
            ASSERT_EQ(render(gain, buffers, 64), noErr);
        }
        AURenderFootprint::Note({ &outer, nullptr });
    }
    // Both units of the chain, the buses the render read and the callback's object, in the inner record only.
    const AUBase* last = baseOf(gain);
    const AUBase* first = baseOf(upstream);
    for (const void* address :
        { static_cast<const void*>(last), static_cast<const void*>(first), static_cast<const void*>(&source),
            static_cast<const void*>(baseOf(gain)->GetOutput(0)), static_cast<const void*>(baseOf(gain)->GetInput(0)),
            static_cast<const void*>(baseOf(upstream)->GetInput(0)) })
        EXPECT_TRUE(holds(inner, address)) << address;
    // The buffers were noted before the nested recording began, so they belong to outer alone.
    EXPECT_FALSE(holds(inner, &buffers));
    // The outer record resumes when the nested one ends; null addresses are not noted.
    EXPECT_EQ(outer.Count(), 2u);
    EXPECT_EQ(outer.Address(0), &buffers);
    EXPECT_EQ(outer.Address(1), &outer);
    // Without a recording nothing is noted, and a full record stops growing.
    AURenderFootprint::Note({ &buffers });
    EXPECT_EQ(outer.Count(), 2u);
    {
        AURenderFootprint::Recording recording(outer);
        // Repeats of one address are not merged: each takes a place until kCapacity is reached,
        // and the five notes beyond that are dropped.
        for (UInt32 i = 0; i < AURenderFootprint::kCapacity + 5; ++i)
            AURenderFootprint::Note({ &buffers });
    }
    EXPECT_EQ(outer.Count(), AURenderFootprint::kCapacity);
    // There is no result to compare; both calls just have to run through on a full record.
    outer.PrefetchRecord();
    outer.Prefetch();
}

struct NotificationLog {
    struct Call {
        char who;
        AudioUnitRenderActionFlags flags;
    };
    std::vector<Call> calls;
    // Stays null when only order and flags matter. When set, logNotification also stores how many
    // parameter events the unit holds at the moment of the call.
    AUBase* unit = nullptr;
    std::vector<UInt32> eventsSeen;
};

// Each letter yields a separate function, so observers that share one refCon remain distinct to
// the unit and in the log. Appending to the log can allocate, so a test that counts allocations
// has to reserve space first.
template <char Who>
OSStatus logNotification(
    void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
    auto* log = static_cast<NotificationLog*>(refCon);
    log->calls.push_back({ Who, *flags });
    if (log->unit)
        log->eventsSeen.push_back(log->unit->GetNumberOfParameterEvents());
    return noErr;
}

// The three valid adds leave two observers, because adding the same function and refCon again has
// no effect. Each is called once before and once after the render, which makes four calls, with B
// ahead of A in both rounds.
TEST_F(Rendering, NotificationsRunLatestFirstAroundTheRender)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    Source source;
    feed(gain, source);
    NotificationLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(gain, logNotification<'A'>, &log), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(gain, logNotification<'B'>, &log), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(gain, logNotification<'A'>, &log), noErr); // already there
    ASSERT_EQ(AudioUnitAddRenderNotify(gain, nullptr, &log), paramErr);
    StereoBuffers buffers(8);
    ASSERT_EQ(render(gain, buffers, 8), noErr);
    ASSERT_EQ(log.calls.size(), 4u);
    std::string order;
    for (const auto& call : log.calls)
        order += call.who;
    EXPECT_EQ(order, "BABA");
    EXPECT_TRUE(log.calls[0].flags & kAudioUnitRenderAction_PreRender);
    EXPECT_FALSE(log.calls[1].flags & kAudioUnitRenderAction_PostRender);
    EXPECT_TRUE(log.calls[2].flags & kAudioUnitRenderAction_PostRender);
    EXPECT_FALSE(log.calls[3].flags & kAudioUnitRenderAction_PreRender);

    // Removal names the same function and refCon as the add. Only A is left, and its calls before
    // and after the render make two.
    ASSERT_EQ(AudioUnitRemoveRenderNotify(gain, logNotification<'B'>, &log), noErr);
    log.calls.clear();
    ASSERT_EQ(render(gain, buffers, 8), noErr);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(Rendering, FirstInterfaceReplacesItsNotificationAndRendersInterleaved)
{
    AudioUnit unit = open(kAudioUnitType_FirstInterface, kInterleavedSubtype);
    Source source;
    AudioUnitInputCallback callback { Source::renderSlice, &source };
    ASSERT_EQ(AudioUnitSetProperty(
                  unit, kAudioUnitProperty_SetInputCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    // Static because a lambda that is converted to a plain function pointer cannot capture a local
    // variable.
    static int calls = 0;
    AudioUnitRenderCallback counter
        = [](void*, AudioUnitRenderActionFlags, const AudioTimeStamp*, UInt32, AudioBuffer*) -> OSStatus {
        ++calls;
        return noErr;
    };
    ASSERT_EQ(AudioUnitSetRenderNotification(unit, counter, nullptr), noErr);
    ASSERT_EQ(AudioUnitSetRenderNotification(unit, nullptr, nullptr), paramErr); // and removed every notification

    // Two channels of 32 frames share one buffer, so channel c of frame f sits at index 2 * f + c.
    Float32 samples[2 * 32] = {};
    AudioBuffer buffer { 2, sizeof(samples), samples };
    AudioTimeStamp stamp = timeStamp(0);
    testsupport::RealtimeThreadScope realtime;
    ASSERT_EQ(AudioUnitRenderSlice(unit, 0, &stamp, 0, &buffer), noErr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(samples[0], 0.5f); // left, frame 0
    EXPECT_EQ(samples[5], 3.0f); // right, frame 2: the interleaved ramp 6.0 halved
    EXPECT_EQ(buffer.mDataByteSize, sizeof(samples));
}

TEST_F(Rendering, FirstInterfaceUnitsPullEachOtherThroughTheSliceEntry)
{
    AudioUnit first = open(kAudioUnitType_FirstInterface, kInterleavedSubtype);
    AudioUnit second = open(kAudioUnitType_FirstInterface, kInterleavedSubtype);
    Source source;
    AudioUnitInputCallback callback { Source::renderSlice, &source };
    ASSERT_EQ(AudioUnitSetProperty(
                  first, kAudioUnitProperty_SetInputCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        noErr);
    AudioUnitSetParameter(first, kGainParameter, kAudioUnitScope_Global, 0, 2.0f, 0);
    AudioUnitSetParameter(second, kGainParameter, kAudioUnitScope_Global, 0, 3.0f, 0);
    // One slice request on the second unit makes it pull the first, which in turn pulls the
    // callback, so the two gains multiply to 6.
    connect(second, 0, first);
    int sliceCalls = gainEntryCounts().renderSlice;
    Float32 samples[2 * 16] = {};
    AudioBuffer buffer { 2, sizeof(samples), samples };
    AudioTimeStamp stamp = timeStamp(0);
    testsupport::RealtimeThreadScope realtime;
    ASSERT_EQ(AudioUnitRenderSlice(second, 0, &stamp, 0, &buffer), noErr);
    EXPECT_EQ(samples[7], 6.0f * 8.0f); // frame 3, right: ramp value 8, doubled, then tripled
    EXPECT_EQ(gainEntryCounts().renderSlice, sliceCalls);
}

// The first failure is stored and announced once; later ones neither replace it nor call the
// listener until the property is read. Reading returns the stored code and resets it, so a second
// read gives noErr and the next failure is announced again.
TEST_F(Rendering, LastRenderErrorIsLatchedUntilRead)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    int told = 0;
    // The listener is a lambda without captures, so its counter has to travel through refCon.
    AudioUnitAddPropertyListener(
        gain, kAudioUnitProperty_LastRenderError,
        [](void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
            ++*static_cast<int*>(refCon);
        },
        &told);
    StereoBuffers buffers(1025);
    EXPECT_EQ(render(gain, buffers, 1025), kAudioUnitErr_TooManyFramesToProcess);
    // This size is accepted but there is no source, so the render fails with another code. That
    // makes it visible below that the first error was kept.
    EXPECT_EQ(render(gain, buffers, 16), kAudioUnitErr_NoConnection);
    EXPECT_EQ(told, 1);
    OSStatus error = 0;
    UInt32 size = sizeof(error);
    ASSERT_EQ(AudioUnitGetProperty(gain, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size),
        noErr);
    EXPECT_EQ(error, kAudioUnitErr_TooManyFramesToProcess);
    ASSERT_EQ(AudioUnitGetProperty(gain, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size),
        noErr);
    EXPECT_EQ(error, noErr);
    AudioTimeStamp stamp = timeStamp(0);
    testsupport::RealtimeThreadScope realtime;
    // The reads above emptied the stored error, so this refused element raises told to 2.
    EXPECT_EQ(AudioUnitRender(gain, nullptr, &stamp, 1, 16, buffers.list()), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(told, 2);
}

// Schedules one ramp in the pre-render call and only counts in the other, so a render adds two
// entries to eventsSeen: the number of events before scheduling and the number after rendering.
// log->unit must be set, since it is used without a check.
OSStatus scheduleInPreRender(
    void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*)
{
    auto* log = static_cast<NotificationLog*>(refCon);
    if (*flags & kAudioUnitRenderAction_PreRender) {
        log->eventsSeen.push_back(log->unit->GetNumberOfParameterEvents());
        AudioUnitParameterEvent ramp {};
        ramp.scope = kAudioUnitScope_Global;
        ramp.parameter = kGainParameter;
        ramp.eventType = kParameterEvent_Ramped;
        // In order: start offset 0, length of 16 frames, start value 1 and end value 0.
        ramp.eventValues.ramp = { 0, 16, 1.0f, 0.0f };
        AudioUnitScheduleParameters(log->unit->GetComponentInstance(), &ramp, 1);
    } else {
        log->eventsSeen.push_back(log->unit->GetNumberOfParameterEvents());
    }
    return noErr;
}

TEST_F(Rendering, ScheduledParameterEvents)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    Source source;
    feed(gain, source);
    AUBase* unit = baseOf(gain);
    AudioUnitParameterEvent events[2] = {};
    events[0].scope = kAudioUnitScope_Global;
    events[0].parameter = kGainParameter;
    events[0].eventType = kParameterEvent_Immediate;
    events[0].eventValues.immediate = { 0, 3.0f };
    // The copy carries over scope and parameter. eventValues is a union, so filling in the ramp
    // replaces the copied immediate values.
    events[1] = events[0];
    events[1].eventType = kParameterEvent_Ramped;
    events[1].eventValues.ramp = { 0, 64, 3.0f, 9.0f };
    // The immediate event takes effect when it is scheduled, before any render, so the gain reads
    // 3 at once. It still stays in the unit's list next to the ramp, which makes two events.
    ASSERT_EQ(AudioUnitScheduleParameters(gain, events, 2), noErr);
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(gain, kGainParameter, kAudioUnitScope_Global, 0, &value);
    EXPECT_EQ(value, 3.0f);
    ASSERT_EQ(unit->GetNumberOfParameterEvents(), 2u);
    EXPECT_EQ(unit->GetParameterEvents()[1].eventValues.ramp.endValue, 9.0f);

    NotificationLog log;
    log.unit = unit;
    ASSERT_EQ(AudioUnitAddRenderNotify(gain, scheduleInPreRender, &log), noErr);
    StereoBuffers buffers(16);
    ASSERT_EQ(render(gain, buffers, 16), noErr);
    // Emptied before the observers ran; holds what they scheduled during the render.
    EXPECT_EQ(log.eventsSeen, (std::vector<UInt32> { 0, 1 }));
    AudioUnitGetParameter(gain, kGainParameter, kAudioUnitScope_Global, 0, &value);
    EXPECT_EQ(value, 3.0f); // a ramp changes nothing by itself

    std::vector<AudioUnitParameterEvent> tooMany(AUBase::kMaxParameterEvents + 1, events[1]);
    EXPECT_EQ(AudioUnitScheduleParameters(gain, tooMany.data(), UInt32(tooMany.size())), memFullErr);
    // Capturing has to start before the print. The ramp's 0, 64, 3 and 9 then appear as start,
    // dur, startValue and endValue.
    testing::internal::CaptureStdout();
    PrintAUParamEvent(events[1], stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "\tParamID=0,Scope=0,Element=0\n\tEvent Type:ramp,start=0,dur=64,startValue=3.000000,"
        "endValue=9.000000\n- - - - - - - - - - - - - - - -\n");
}

TEST_F(Rendering, BypassShowsTheInputBuffers)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    Source source;
    feed(gain, source);
    ASSERT_EQ(AudioUnitSetParameter(gain, kGainParameter, kAudioUnitScope_Global, 0, 10.0f, 0), noErr);
    UInt32 on = 1;
    ASSERT_EQ(AudioUnitSetProperty(gain, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, 4), noErr);
    StereoBuffers buffers(16);
    // Null pointers let the unit answer with the addresses of its input buffers, without a copy.
    // The gain of 10 must not show: index 5 of buffer 1 is 1000 + 1 + 5 = 1006.
    buffers.clearPointers();
    ASSERT_EQ(render(gain, buffers, 16), noErr);
    const AudioBufferList& input = baseOf(gain)->GetInput(0)->GetBufferList().GetBufferList();
    EXPECT_EQ(buffers.list()->mBuffers[0].mData, input.mBuffers[0].mData);
    EXPECT_EQ(static_cast<Float32*>(buffers.list()->mBuffers[1].mData)[5], 1006.0f);

    StereoBuffers own(16);
    ASSERT_EQ(render(gain, own, 16), noErr);
    EXPECT_EQ(own.channel(0)[2], 3.0f); // copied into the caller's buffers, unchanged
}

TEST_F(Rendering, SilenceIsReportedOnlyWhenEveryKernelStaysSilent)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    Source source;
    source.silent = true;
    feed(gain, source);
    // Filled with 7 beforehand, so the zero found below must have been written by the render.
    StereoBuffers buffers(16, 7.0f);
    ASSERT_EQ(render(gain, buffers, 16), noErr);
    EXPECT_TRUE(lastFlags & kAudioUnitRenderAction_OutputIsSilence);
    EXPECT_EQ(buffers.channel(1)[15], 0.0f);
    // The same unit renders again, so the silence reported by the previous render must not carry
    // over.
    source.silent = false;
    ASSERT_EQ(render(gain, buffers, 16), noErr);
    EXPECT_FALSE(lastFlags & kAudioUnitRenderAction_OutputIsSilence);
}

// With no kernel to write samples, the prefilled 7 survives and the render is reported as silent.
// The byte size is updated all the same: 16 frames of 4 bytes make 64.
TEST_F(Rendering, WithoutKernelsTheOutputIsUntouchedButSized)
{
    AudioUnit unit = open(kAudioUnitType_Effect, kNullKernelSubtype);
    Source source;
    feed(unit, source);
    StereoBuffers buffers(16, 7.0f);
    ASSERT_EQ(render(unit, buffers, 16), noErr);
    EXPECT_EQ(buffers.channel(0)[0], 7.0f);
    EXPECT_EQ(buffers.list()->mBuffers[1].mDataByteSize, 64u);
    EXPECT_TRUE(lastFlags & kAudioUnitRenderAction_OutputIsSilence);
}

TEST_F(Rendering, BufferShapesTheKernelsCannotServeAreRefused)
{
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    AudioStreamBasicDescription mono {};
    UInt32 size = sizeof(mono);
    // The current format is read first, so that only the channel count changes and the other
    // fields keep their values.
    AudioUnitGetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &mono, &size);
    mono.mChannelsPerFrame = 1;
    ASSERT_EQ(
        AudioUnitSetProperty(gain, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &mono, size), noErr);
    auto* unit = static_cast<GainUnit*>(baseOf(gain));
    // One output channel gives one kernel. The lists below go straight to ProcessBufferLists, so
    // it sees their shapes exactly as they are written here.
    ASSERT_EQ(unit->GetNumberOfKernels(), 1u);

    Float32 samples[64] = {};
    AudioUnitRenderActionFlags flags = 0;
    AudioBufferListN<1> interleaved;
    // Two channels in one buffer do not match the single one-channel kernel. The list is refused
    // both when it is input and output and when it is only the output.
    interleaved->mBuffers[0] = { 2, sizeof(samples), samples };
    EXPECT_EQ(unit->ProcessBufferLists(flags, *interleaved.list(), *interleaved.list(), 16),
        kAudioUnitErr_FormatNotSupported);
    StereoBuffers two(16);
    EXPECT_EQ(unit->ProcessBufferLists(flags, *two.list(), *interleaved.list(), 16), kAudioUnitErr_FormatNotSupported);
    AudioBufferListN<1> single;
    // Holds 32 bytes. Sixteen one-channel frames would need 64 and are refused, while the 8 frames
    // of the last call fit exactly.
    single->mBuffers[0] = { 1, 8 * sizeof(Float32), samples };
    // Eight samples cannot hold sixteen frames.
    EXPECT_EQ(
        unit->ProcessBufferLists(flags, *single.list(), *single.list(), 16), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(unit->ProcessBufferLists(flags, *single.list(), *single.list(), 8), noErr);
}

TEST_F(Rendering, InPlaceEffectWorksOnTheInputsBuffers)
{
    AudioUnit unit = open(kAudioUnitType_Effect, kInPlaceSubtype);
    // The output has no memory of its own, because the result is written over the input's buffers
    // and those are shown to the caller.
    EXPECT_EQ(baseOf(unit)->GetOutput(0)->GetBufferList().GetAllocatedBytes(), 0u);
    Source source;
    feed(unit, source);
    StereoBuffers buffers(16);
    buffers.clearPointers();
    ASSERT_EQ(render(unit, buffers, 16), noErr);
    const AudioBufferList& input = baseOf(unit)->GetInput(0)->GetBufferList().GetBufferList();
    EXPECT_EQ(buffers.list()->mBuffers[1].mData, input.mBuffers[1].mData);
    EXPECT_EQ(static_cast<Float32*>(buffers.list()->mBuffers[0].mData)[4], 6.0f); // 5 + 1

    UInt32 on = 1;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, 4), noErr);
    StereoBuffers own(16);
    // Bypassed, the unit does not add 1, so index 4 arrives in the caller's memory with its ramp
    // value of 5.
    ASSERT_EQ(render(unit, own, 16), noErr);
    EXPECT_EQ(own.channel(0)[4], 5.0f);

    Float32 a[4] = {}, b[4] = {};
    bool silence = false;
    InPlaceUnit::Kernel kernel(static_cast<InPlaceUnit*>(baseOf(unit)));
    // Another layout is refused up front, so that the render answers a status; the kernel leaves it alone.
    EXPECT_TRUE(static_cast<AUKernelBase&>(kernel).Handles(a, a, 1));
    EXPECT_FALSE(static_cast<AUKernelBase&>(kernel).Handles(a, b, 1));
    EXPECT_FALSE(static_cast<AUKernelBase&>(kernel).Handles(a, a, 2));
    // A marker: source and destination differ here, so Process must not write. A plain copy from a
    // would leave 0, and the unit's usual addition would leave 1.
    b[0] = 3.0f;
    static_cast<AUKernelBase&>(kernel).Process(a, b, 4, 1, silence);
    EXPECT_EQ(b[0], 3.0f);
}

// Two branches meet in the mixer, the tone through the gain unit and a callback through the
// in-place unit, so a single pull covers both connected units and a callback.
TEST_F(Rendering, SteadyStateRenderAllocatesNothing)
{
    AudioUnit tone = open(kAudioUnitType_Generator, kToneSubtype, false);
    AudioUnit gain = open(kAudioUnitType_Effect, kGainSubtype);
    AudioUnit inPlace = open(kAudioUnitType_Effect, kInPlaceSubtype);
    AudioUnit sum = open(kAudioUnitType_Mixer, kSumSubtype);
    connect(gain, 0, tone);
    connect(sum, 0, gain);
    connect(sum, 1, inPlace);
    Source source;
    feed(inPlace, source);
    NotificationLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(sum, logNotification<'A'>, &log), noErr);
    // The observer appends during the counted renders. Nine renders with two calls each need 18
    // entries, so the vector never grows inside the real-time scope.
    log.calls.reserve(64);
    StereoBuffers buffers(512);
    // Rendered before the counters are reset, so that one-time allocations of a first render are
    // not counted. It still adds two entries to the log.
    ASSERT_EQ(render(sum, buffers, 512), noErr); // warm-up

    testsupport::resetRealtimeCounts();
    {
        testsupport::RealtimeThreadScope realtime;
        for (int cycle = 0; cycle < 8; ++cycle) {
            // Time goes on from the warm-up at 0 in steps of one buffer, from 512 in the first
            // cycle to 4096 in the last.
            AudioTimeStamp stamp = timeStamp(512.0 * (cycle + 1));
            AudioUnitRenderActionFlags flags = 0;
            ASSERT_EQ(AudioUnitRender(sum, &flags, &stamp, 0, 512, buffers.list()), noErr);
            AudioUnitParameter parameter { gain, kGainParameter, kAudioUnitScope_Global, 0 };
            // The parameter change is made inside the counted scope too, so it may neither
            // allocate nor free.
            ASSERT_EQ(AUParameterSet(nullptr, nullptr, &parameter, 1.0f + cycle, 0), noErr);
        }
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
    EXPECT_EQ(log.calls.size(), 2u * 9);
}

} // namespace
