// The hardware layer's devices with both sides, through scripted devices: properties of each
// side and of their streams, changes and the listeners that hear them, I/O procedures, and
// devices that come and go under stable IDs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Audio/AudioHardware.h"
#include "Audio/ScriptedAudioDevice.h"
#include "TestSupport/WaitUntil.h"

// Outside the anonymous namespace: the tests derive from it.
class AudioHardwareTest : public ::testing::Test {
protected:
    // The variable is set before the suite first asks for the shared layer, and the last argument
    // replaces any value inherited from the environment.
    static void SetUpTestSuite()
    {
        setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
        AudioHardware::Shared();
    }
    // The hardware layer is shared by the whole process, so each test takes its devices out again.
    // Delivering the events here keeps the removal notices from reaching listeners that the next
    // test adds.
    void TearDown() override
    {
        for (AudioDeviceID id : added)
            AudioHardware::Shared().RemoveDevice(id);
        AudioHardware::Shared().DeliverEvents();
    }

    // Sets the period before the layer knows the device, so no listener hears that change.
    // Delivering events before returning means the notice that the device list changed has already
    // gone out when the test goes on.
    ScriptedAudioDevice& add(AudioDeviceID id, const char* name, UInt32 inputs, UInt32 outputs, UInt32 frames = 512)
    {
        auto device = std::make_unique<ScriptedAudioDevice>(id, name, inputs, outputs);
        device->SetBufferFrameSize(frames);
        // Taken before the move, which empties the pointer. The layer owns the device from then
        // on, and the reference lasts only as long as the layer keeps it.
        ScriptedAudioDevice& made = *device;
        EXPECT_EQ(AudioHardware::Shared().AddDevice(std::move(device)), noErr);
        added.push_back(id);
        AudioHardware::Shared().DeliverEvents();
        return made;
    }

    // Given a status pointer, the caller judges the result; without one, any error fails the test.
    // The value starts at zero, so a refused read does not return stray memory. T has to be the
    // type the property answers with.
    template <class T>
    T read(AudioDeviceID device, bool input, AudioDevicePropertyID property, OSStatus* status = nullptr)
    {
        T value {};
        UInt32 size = sizeof(T);
        const OSStatus result = AudioDeviceGetProperty(device, 0, input, property, &size, &value);
        if (status)
            *status = result;
        else
            EXPECT_EQ(result, noErr) << std::string(reinterpret_cast<const char*>(&property), 4);
        return value;
    }

    // IDs that TearDown still has to remove. A test that removes a device itself takes its ID out
    // of here.
    std::vector<AudioDeviceID> added;
};

namespace {

// Records the properties its listener heard, on which thread.
struct HeardProperties {
    // Listeners may be called on the layer's event thread while the test looks at the list, so the
    // list is touched only under this lock.
    std::mutex mutex;
    std::vector<std::pair<AudioDevicePropertyID, bool>> heard;
    std::thread::id thread;
    static OSStatus listen(AudioDeviceID, UInt32, Boolean isInput, AudioDevicePropertyID property, void* context)
    {
        auto* self = static_cast<HeardProperties*>(context);
        std::lock_guard lock(self->mutex);
        self->heard.emplace_back(property, isInput != 0);
        self->thread = std::this_thread::get_id();
        return noErr;
    }
    // Empties the list as it returns it, so each check sees just what was heard since the one
    // before.
    std::vector<std::pair<AudioDevicePropertyID, bool>> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(heard, {});
    }
};

} // namespace

TEST_F(AudioHardwareTest, EachSideAnswersForItsOwnChannels)
{
    ScriptedAudioDevice& device = add(600, "Studio Interface", 6, 2, 256);
    // Only the input gets a physical format. The output keeps the one it was made with, which the
    // table below expects to read as 32 bits.
    device.SetPhysical(true, { 24, false });
    device.SetLatencies(32, 48);
    device.SetSafetyOffsets(12, 24);
    // Its inputs another program's ports, its outputs hardware.
    device.SetSideIsPhysical(true, false);

    // What one side should answer. Apart from the shared period the two rows differ in every
    // value, so an answer taken from the wrong side shows up.
    struct Side {
        bool input;
        UInt32 channels;
        UInt32 physicalBits;
        UInt32 latency;
        UInt32 safety;
        UInt32 hardware;
    };
    for (const Side& side : { Side { true, 6, 24, 32, 12, 0 }, Side { false, 2, 32, 48, 24, 1 } }) {
        SCOPED_TRACE(side.input ? "input" : "output");
        // The period times the side's own channels times 4 bytes a sample: 256 × 6 × 4 = 6144 for
        // the input and 256 × 2 × 4 = 2048 for the output.
        EXPECT_EQ(read<UInt32>(600, side.input, kAudioDevicePropertyBufferSize), 256 * side.channels * 4);
        EXPECT_EQ(read<UInt32>(600, side.input, kAudioDevicePropertyBufferFrameSize), 256u);
        EXPECT_EQ(read<UInt32>(600, side.input, kAudioDevicePropertyLatency), side.latency);
        EXPECT_EQ(read<UInt32>(600, side.input, kAudioDevicePropertySafetyOffset), side.safety);
        EXPECT_EQ(read<UInt32>(600, side.input, kAudioDevicePropertyIsPhysical), side.hardware);
        const auto format = read<AudioStreamBasicDescription>(600, side.input, kAudioDevicePropertyStreamFormat);
        EXPECT_EQ(format.mChannelsPerFrame, side.channels);
        EXPECT_EQ(format.mBitsPerChannel, 32u);
        // Procedures get packed native floats on both sides, even on the input, whose physical
        // samples are 24-bit. Exact equality also rules out the non-interleaved flag.
        EXPECT_EQ(format.mFormatFlags, kAudioFormatFlagsNativeFloatPacked);
        const auto physical = read<AudioStreamBasicDescription>(600, side.input, kAudioStreamPropertyPhysicalFormat);
        EXPECT_EQ(physical.mBitsPerChannel, side.physicalBits);
        EXPECT_EQ(physical.mChannelsPerFrame, side.channels);

        AudioBufferListN<2> configuration;
        // Offers room for two buffers although one is expected, so a configuration split into two
        // would be caught by the buffer count and not by a size error.
        UInt32 size = UInt32(AudioBufferListSize(2));
        ASSERT_EQ(AudioDeviceGetProperty(
                      600, 0, side.input, kAudioDevicePropertyStreamConfiguration, &size, configuration.list()),
            noErr);
        ASSERT_EQ(configuration->mNumberBuffers, 1u);
        EXPECT_EQ(configuration->mBuffers[0].mNumberChannels, side.channels);
        EXPECT_EQ(configuration->mBuffers[0].mDataByteSize, 256 * side.channels * 4);

        // The side's one stream answers the same physical format.
        const auto stream = read<AudioStreamID>(600, side.input, kAudioDevicePropertyStreams);
        EXPECT_NE(stream, 0u);
        AudioStreamBasicDescription streamFormat {};
        size = sizeof(streamFormat);
        ASSERT_EQ(AudioStreamGetProperty(stream, 0, kAudioStreamPropertyPhysicalFormat, &size, &streamFormat), noErr);
        // Comparing bytes covers every field, as the description is a Float64 followed by eight
        // UInt32s and has no padding.
        EXPECT_EQ(std::memcmp(&streamFormat, &physical, sizeof(physical)), 0);
    }
    // The name, as bytes without a terminator.
    UInt32 size = 0;
    // The length is asked for first and the string made to fit. A counted terminator would make it
    // 17 bytes instead of 16 and fail the comparison below.
    ASSERT_EQ(AudioDeviceGetPropertyInfo(600, 0, true, kAudioDevicePropertyDeviceNameCFString, &size, nullptr), noErr);
    std::string name(size, '\0');
    ASSERT_EQ(AudioDeviceGetProperty(600, 0, true, kAudioDevicePropertyDeviceNameCFString, &size, name.data()), noErr);
    EXPECT_EQ(name, "Studio Interface");

    // A side without channels has no stream and no format.
    add(601, "Speakers", 0, 2);
    size = 0;
    // An empty stream list is a valid answer of size 0, while the physical format of the same side
    // is an error, since there is no stream to describe.
    ASSERT_EQ(AudioDeviceGetPropertyInfo(601, 0, true, kAudioDevicePropertyStreams, &size, nullptr), noErr);
    EXPECT_EQ(size, 0u);
    OSStatus status = noErr;
    read<AudioStreamBasicDescription>(601, true, kAudioStreamPropertyPhysicalFormat, &status);
    EXPECT_EQ(status, kAudioHardwareUnknownPropertyError);
    // An ID no device has must be told apart from a property a device lacks, hence the different
    // error.
    read<UInt32>(0x12345678, true, kAudioDevicePropertyBufferSize, &status);
    EXPECT_EQ(status, kAudioHardwareBadDeviceError);
    AudioStreamBasicDescription ignored {};
    size = sizeof(ignored);
    EXPECT_EQ(AudioStreamGetProperty(0xFFFFFFFF, 0, kAudioStreamPropertyPhysicalFormat, &size, &ignored),
        kAudioHardwareBadStreamError);
}

TEST_F(AudioHardwareTest, ChangesMadeThroughTheLayerAreHeardAtOnce)
{
    ScriptedAudioDevice& device = add(602, "Interface", 2, 4, 512);
    HeardProperties listener;
    // Both listeners are on the output side. The format is later set through the input side, so
    // hearing it here shows that a rate change reaches both.
    for (AudioDevicePropertyID property : { kAudioDevicePropertyBufferFrameSize, kAudioDevicePropertyStreamFormat })
        ASSERT_EQ(AudioDeviceAddPropertyListener(602, 0, false, property, &HeardProperties::listen, &listener), noErr);

    // The output's buffer in bytes sets the period: 4 channels of 4 bytes.
    const UInt32 bytes = 256 * 4 * 4;
    // 4096 bytes / (4 channels × 4 bytes) gives 256 frames. The input follows with 256 × 2 × 4 =
    // 2048 bytes, because the device has a single period.
    ASSERT_EQ(
        AudioDeviceSetProperty(602, nullptr, 0, false, kAudioDevicePropertyBufferSize, sizeof(bytes), &bytes), noErr);
    EXPECT_EQ(device.BufferFrameSize(), 256u);
    EXPECT_EQ(read<UInt32>(602, true, kAudioDevicePropertyBufferSize), 256u * 2 * 4) << "both sides share the period";
    // Not a whole number of 16-byte output frames, so it is refused and not rounded.
    const UInt32 ragged = 1001;
    EXPECT_EQ(AudioDeviceSetProperty(602, nullptr, 0, false, kAudioDevicePropertyBufferSize, sizeof(ragged), &ragged),
        kAudioDeviceUnsupportedFormatError);

    // Starts from the format the device reports and changes only the rate, so nothing else in it
    // can be the reason for a refusal.
    AudioStreamBasicDescription format = read<AudioStreamBasicDescription>(602, true, kAudioDevicePropertyStreamFormat);
    format.mSampleRate = 48000.0;
    ASSERT_EQ(AudioDeviceSetProperty(602, nullptr, 0, true, kAudioDevicePropertyStreamFormat, sizeof(format), &format),
        noErr);
    EXPECT_EQ(device.NominalSampleRate(), 48000.0);
    // The input has 2 channels. The rate is already 48000, so the channel count alone makes this
    // format unsupported.
    format.mChannelsPerFrame = 3;
    EXPECT_EQ(AudioDeviceSetProperty(602, nullptr, 0, true, kAudioDevicePropertyStreamFormat, sizeof(format), &format),
        kAudioDeviceUnsupportedFormatError);
    const Float64 unsupported = 12345.0;
    EXPECT_EQ(AudioDeviceSetProperty(
                  602, nullptr, 0, false, kAudioDevicePropertyNominalSampleRate, sizeof(unsupported), &unsupported),
        kAudioDeviceUnsupportedFormatError);

    const auto heard = listener.take();
    // Exactly two: the three refused sets must not have been announced. They are present without
    // any call to DeliverEvents, because a change made through the layer calls its listeners
    // before the set returns.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, kAudioDevicePropertyBufferFrameSize);
    EXPECT_EQ(heard[1].first, kAudioDevicePropertyStreamFormat);
    EXPECT_EQ(listener.thread, std::this_thread::get_id());

    // The sound system's changes arrive on the event thread.
    device.SimulatePeriodChange(128);
    // This change arrives at a time the test does not control, so it polls for it, taking the
    // listener's lock for each look.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        std::lock_guard lock(listener.mutex);
        return !listener.heard.empty();
    }));
    EXPECT_NE(listener.thread, std::this_thread::get_id());
    EXPECT_EQ(listener.take()[0].first, kAudioDevicePropertyBufferFrameSize);

    // The listener object is on this test's stack, so it has to be unregistered before the test
    // ends.
    for (AudioDevicePropertyID property : { kAudioDevicePropertyBufferFrameSize, kAudioDevicePropertyStreamFormat })
        AudioDeviceRemovePropertyListener(602, 0, false, property, &HeardProperties::listen);
    device.SimulateRateChange(44100.0);
    // Flushes what the rate change queued. Without this the empty list below could just mean that
    // the event had not arrived yet.
    AudioHardware::Shared().DeliverEvents();
    EXPECT_TRUE(listener.take().empty());
}

namespace {

// Keeps what the last call was given. Only the count is atomic, since one test reads it while
// another thread runs cycles; the other fields are read after RunCycle has returned on the same
// thread.
struct ProcRecord {
    std::atomic<int> calls { 0 };
    UInt32 inputChannels = 0;
    UInt32 outputChannels = 0;
    float firstInput = 0.0f;
    float fill = 0.0f;
    Float64 sampleTime = -1.0;
    static OSStatus proc(AudioDeviceID, const AudioTimeStamp* now, const AudioBufferList* input, const AudioTimeStamp*,
        AudioBufferList* output, const AudioTimeStamp*, void* context)
    {
        auto* self = static_cast<ProcRecord*>(context);
        self->calls.fetch_add(1);
        self->sampleTime = now->mSampleTime;
        // A side without channels may come with no buffers at all, so the first one is looked at
        // only if it exists.
        self->inputChannels = input->mNumberBuffers ? input->mBuffers[0].mNumberChannels : 0;
        self->firstInput = input->mNumberBuffers ? static_cast<const float*>(input->mBuffers[0].mData)[0] : 0.0f;
        self->outputChannels = output->mNumberBuffers ? output->mBuffers[0].mNumberChannels : 0;
        if (output->mNumberBuffers) {
            auto* samples = static_cast<float*>(output->mBuffers[0].mData);
            const UInt32 count = output->mBuffers[0].mDataByteSize / sizeof(float);
            // Adds to the buffer instead of overwriting it, so anything left there by another
            // procedure or an earlier cycle shows in the result. If the second procedure were
            // handed the first one's samples, the sum would be 0.25 + 0.75 = 1.0 and not 0.75.
            for (UInt32 i = 0; i < count; ++i)
                samples[i] += self->fill;
        }
        return noErr;
    }
    // A second procedure of the same kind.
    static OSStatus other(AudioDeviceID device, const AudioTimeStamp* now, const AudioBufferList* input,
        const AudioTimeStamp* inputTime, AudioBufferList* output, const AudioTimeStamp* outputTime, void* context)
    {
        // Start, Stop and Remove tell procedures apart by function pointer and take no context, so
        // two procedures on one device need two functions.
        return proc(device, now, input, inputTime, output, outputTime, context);
    }
};

} // namespace

TEST_F(AudioHardwareTest, ProceduresHearTheInputAndTheirOutputsAreSummed)
{
    ScriptedAudioDevice& device = add(603, "Interface", 3, 2, 64);
    ProcRecord first;
    first.fill = 0.25f;
    ProcRecord second;
    second.fill = 0.5f;
    ASSERT_EQ(AudioDeviceAddIOProc(603, &ProcRecord::proc, &first), noErr);
    ASSERT_EQ(AudioDeviceAddIOProc(603, &ProcRecord::other, &second), noErr);
    EXPECT_EQ(AudioDeviceStart(603, &ProcRecord::proc), noErr);
    EXPECT_TRUE(device.IsRunning());
    // 64 frames of 3 channels, 192 samples, the full input for one period.
    device.RunCycle(std::vector<Float32>(64 * 3, 0.75f), 1024.0, 0);
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(second.calls.load(), 0) << "added, not started";
    EXPECT_EQ(first.inputChannels, 3u);
    EXPECT_EQ(first.firstInput, 0.75f);
    EXPECT_EQ(first.outputChannels, 2u);
    EXPECT_EQ(first.sampleTime, 1024.0);
    EXPECT_EQ(device.LastOutput()[0], 0.25f);

    EXPECT_EQ(AudioDeviceStart(603, &ProcRecord::other), noErr);
    // The sample time moves on by one period, 1024 + 64. No captured frames are given, which the
    // device fills with silence.
    device.RunCycle({}, 1088.0, 0);
    EXPECT_EQ(device.LastOutput()[0], 0.75f) << "each procedure fills its own, then they are summed";
    // The last of 64 × 2 = 128 samples, which shows that the sum covers the whole buffer and not
    // just its start.
    EXPECT_EQ(device.LastOutput()[127], 0.75f);
    EXPECT_EQ(first.firstInput, 0.0f) << "missing input is silence";

    EXPECT_EQ(AudioDeviceStop(603, &ProcRecord::proc), noErr);
    // Removed while still started: removal also has to stop it, or the device would go on running
    // for a procedure that is gone.
    EXPECT_EQ(AudioDeviceRemoveIOProc(603, &ProcRecord::other), noErr);
    EXPECT_FALSE(device.IsRunning()) << "nothing is started any more";
    // The device itself keeps it running without a procedure.
    EXPECT_EQ(AudioDeviceStart(603, nullptr), noErr);
    EXPECT_TRUE(device.IsRunning());
    device.RunCycle({}, 0.0, 0);
    // The totals stay where the second cycle left them: the first procedure was called in both
    // earlier cycles, the other only in the second.
    EXPECT_EQ(first.calls.load(), 2);
    EXPECT_EQ(second.calls.load(), 1);
    EXPECT_EQ(AudioDeviceStop(603, nullptr), noErr);
    EXPECT_FALSE(device.IsRunning());
    EXPECT_EQ(AudioDeviceStart(603, &ProcRecord::other), kAudioHardwareIllegalOperationError) << "removed";
    AudioDeviceRemoveIOProc(603, &ProcRecord::proc);
}

// Stop must not return while a cycle can still call the procedure, because callers may free its
// context right afterwards. The test starts and stops 200 times against a thread that runs cycles
// without a pause, to catch Stop at many points of a cycle.
TEST_F(AudioHardwareTest, OnceStopReturnsTheProcedureIsNeverCalledAgain)
{
    ScriptedAudioDevice& device = add(604, "Interface", 2, 2, 32);
    ProcRecord record;
    ASSERT_EQ(AudioDeviceAddIOProc(604, &ProcRecord::proc, &record), noErr);
    std::atomic<bool> running { true };
    std::thread io([&] {
        while (running.load())
            device.RunCycle({}, 0.0, 0);
    });
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(AudioDeviceStart(604, &ProcRecord::proc), noErr);
        const int before = record.calls.load();
        // Waits for a call made after Start, so that cycles are known to be reaching the procedure
        // when Stop comes.
        ASSERT_TRUE(testsupport::waitUntil([&] { return record.calls.load() > before; }));
        ASSERT_EQ(AudioDeviceStop(604, &ProcRecord::proc), noErr);
        const int stopped = record.calls.load();
        // Any cycle under way when Stop was called has ended: the count stays.
        std::this_thread::yield();
        ASSERT_EQ(record.calls.load(), stopped);
    }
    running.store(false);
    // The thread uses the device and, through it, the record, so it has to end before the
    // procedure is removed and both go out of scope.
    io.join();
    AudioDeviceRemoveIOProc(604, &ProcRecord::proc);
}

namespace {

// Counts notices that the device list changed. The count is atomic because the event thread may
// deliver them.
struct ListChanges {
    std::atomic<int> count { 0 };
    static OSStatus listen(AudioHardwarePropertyID, void* context)
    {
        static_cast<ListChanges*>(context)->count.fetch_add(1);
        return noErr;
    }
};

} // namespace

TEST_F(AudioHardwareTest, DevicesComeAndGoUnderTheirIDs)
{
    ListChanges changes;
    ASSERT_EQ(AudioHardwareAddPropertyListener(kAudioHardwarePropertyDevices, &ListChanges::listen, &changes), noErr);
    AudioHardware& hardware = AudioHardware::Shared();
    // The ID belongs to the key and not to a device: it is given out before any device has it, and
    // stays the same while devices under it come and go.
    const AudioDeviceID interface = hardware.IDForKey("test Interface");
    EXPECT_EQ(hardware.IDForKey("test Interface"), interface) << "the same key, the same ID";
    EXPECT_NE(hardware.IDForKey("test Other"), interface);
    for (AudioDeviceID reserved : { 0u, 1u, 0xFFFFFFFFu })
        EXPECT_NE(interface, reserved);

    ScriptedAudioDevice& device = add(interface, "Interface", 2, 2);
    EXPECT_EQ(changes.count.load(), 1);
    // An ID in use is refused to a second device. The count of 2 after the removal below shows
    // that the refusal sent no notice.
    EXPECT_EQ(hardware.AddDevice(std::make_unique<ScriptedAudioDevice>(interface, "Twin", 2, 2)),
        kAudioHardwareIllegalOperationError);
    const std::vector<AudioDeviceID> listed = hardware.Devices();
    EXPECT_NE(std::find(listed.begin(), listed.end(), interface), listed.end());

    ProcRecord record;
    ASSERT_EQ(AudioDeviceAddIOProc(interface, &ProcRecord::proc, &record), noErr);
    ASSERT_EQ(AudioDeviceStart(interface, &ProcRecord::proc), noErr);
    // Removed with its procedure still started, as when a device is unplugged during playback.
    hardware.RemoveDevice(interface);
    // Keeps TearDown from removing the same ID twice; the later add puts it back on the list.
    added.clear();
    hardware.DeliverEvents();
    EXPECT_EQ(changes.count.load(), 2);
    EXPECT_EQ(hardware.Device(interface), nullptr);
    // The reference still works because the layer holds on to the removed device, which
    // DevicesWithID goes on listing although Device no longer finds it.
    EXPECT_FALSE(device.IsAlive());
    // What still runs on the device that went can be stopped.
    EXPECT_EQ(hardware.DevicesWithID(interface).size(), 1u);
    EXPECT_EQ(AudioDeviceStop(interface, &ProcRecord::proc), noErr);
    EXPECT_FALSE(device.IsRunning());
    // Stopping what was running works on a device that is gone, but starting it again does not.
    EXPECT_EQ(AudioDeviceStart(interface, &ProcRecord::proc), kAudioHardwareBadDeviceError);

    // It comes back under the same ID.
    add(interface, "Interface", 2, 2);
    EXPECT_EQ(changes.count.load(), 3);
    // Another object now answers under the same ID, and the procedure added to the old one was not
    // added to it here.
    EXPECT_NE(hardware.Device(interface), &device);
    // The counter is on this test's stack, and TearDown will still remove a device and deliver the
    // notice, so the listener has to go first.
    AudioHardwareRemovePropertyListener(kAudioHardwarePropertyDevices, &ListChanges::listen);
}
