// The record manager against scripted devices: preparing the input and the monitor, arming,
// the listeners and the errors they raise, the I/O procedures (the pair, the gain, play-through,
// the ring to a second device, the latency dropped at the start, the meters) and the
// continuous file, read back with libsndfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "Audio/AudioHardware.h"
#include "Engine/EngineExports.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Verdanel/Recording/CRecordManager.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"

using loop::CRecordingException;
using loop::CRecordManager;
using recordingtest::interleaved;

namespace {

constexpr std::uint32_t kNone = CRecordManager::kNoDevice;
constexpr UInt64 kSecond = 1'000'000'000;

} // namespace

// Outside the anonymous namespace: the tests derive from it.
class RecordManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Only the device without sound and the test's own devices.
        setenv("TESSARYN_AUDIO_BACKEND", "null", 1);
        AudioHardware::Shared();
    }

    void TearDown() override
    {
        manager = nullptr;
        devices.removeAll();
    }

    CRecordManager& make()
    {
        manager
            = new CRecordManager(loop::IEngineRef(engine.getPtr()), &recordingtest::RaisedErrors::callback, &raised);
        return *manager;
    }

    // One cycle of the input device with the given samples, at a sample time counted by the test.
    void cycle(ScriptedAudioDevice& device, const std::vector<Float32>& input, UInt64 hostTime = 0)
    {
        device.RunCycle(input, sampleTime, hostTime);
        sampleTime += device.BufferFrameSize();
    }

    recordingtest::ScriptedDevices devices;
    recordingtest::RaisedErrors raised;
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::CRecordManagerRef manager;
    double sampleTime = 0.0;
};

TEST_F(RecordManagerTest, ThePairBufferHoldsTwoChannelsOfTheInputsPeriod)
{
    struct Case {
        UInt32 channels;
        UInt32 frames;
        std::uint32_t pairBytes;
    };
    // 6 channels of 128 frames are 3072 bytes; a one-channel input's pair is twice its buffer.
    const Case cases[] = { { 6, 128, 1024 }, { 2, 512, 4096 }, { 1, 512, 4096 }, { 8, 64, 512 } };
    for (const Case& c : cases) {
        ScriptedAudioDevice& input = devices.add(300, "Interface", c.channels, 2, c.frames);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(300, 1, 44100.0, kNone);
        EXPECT_EQ(recorder.pairBufferBytes(), c.pairBytes) << c.channels << " channels";
        EXPECT_TRUE(recorder.isInputProcInstalled());
        EXPECT_EQ(input.NominalSampleRate(), 44100.0);
        TearDown();
    }
    EXPECT_TRUE(raised.all().empty());
}

TEST_F(RecordManagerTest, PreparingTheSameInputAgainChangesNothingAndNoInputReleasesIt)
{
    ScriptedAudioDevice& input = devices.add(301, "Interface", 2, 2);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(301, 1, 48000.0, kNone);
    recorder.arm();
    const int openings = input.StreamOpenings();
    recorder.prepareInputDevice(301, 1, 48000.0, kNone);
    EXPECT_EQ(input.StreamOpenings(), openings);
    EXPECT_TRUE(recorder.isArmed());

    recorder.disarm();
    recorder.prepareInputDevice(kNone, 1, 48000.0, kNone);
    EXPECT_FALSE(recorder.isInputProcInstalled());
    EXPECT_EQ(recorder.inputDevice(), kNone);
    EXPECT_EQ(AudioDeviceStart(301, &CRecordManager::playThruProcHelper), kAudioHardwareIllegalOperationError)
        << "the procedure is no longer on the device";
    // Its listeners went with it: the device's loss is heard by no one.
    input.SimulateLoss();
    AudioHardware::Shared().DeliverEvents();
    EXPECT_TRUE(raised.all().empty());
}

TEST_F(RecordManagerTest, PreparingAnInputThatCannotBeUsedRaisesCode3)
{
    struct Case {
        const char* what;
        UInt32 channels;
        std::uint16_t channel;
        bool badBufferList;
        const char* text; // the start of the error's text
    };
    const Case cases[] = {
        { "a buffer list of another size", 2, 1, true,
            "kAudioDevicePropertyBufferSize is not the same as size of registered buffer list" },
        { "the second channel beyond the fourth", 4, 4, false, "Channels 4 and 5 cannot be recorded" },
        { "pair 2 of a one-channel input", 1, 2, false, "Channels 2 and 3 cannot be recorded" },
        { "channel 0", 4, 0, false, "Channels 0 and 1 cannot be recorded" },
    };
    for (const Case& c : cases) {
        ScriptedAudioDevice& input = devices.add(302, "Interface", c.channels, 2);
        if (c.badBufferList)
            input.SetReportedBufferBytes(true, 1000);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(302, c.channel, 44100.0, kNone);
        const auto errors = raised.withCode(CRecordingException::kInputSetupFailed);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].text.rfind(c.text, 0), 0u) << c.what << ": " << errors[0].text;
        EXPECT_FALSE(recorder.isInputProcInstalled()) << c.what;
        EXPECT_EQ(recorder.inputDevice(), 302u) << "the device is recorded all the same";
        recorder.arm();
        EXPECT_EQ(raised.withCode(CRecordingException::kDeviceControlFailed).size(), 1u)
            << "arming a device without its procedure fails";
        EXPECT_FALSE(recorder.isArmed());
        raised.clear();
        TearDown();
    }
}

TEST_F(RecordManagerTest, AFailingPropertyReadNamesTheRead)
{
    ScriptedAudioDevice& input = devices.add(303, "Interface", 2, 2);
    input.FailProperty(kAudioDevicePropertySafetyOffset, true);
    make().prepareInputDevice(303, 1, 44100.0, kNone);
    const auto errors = raised.withCode(CRecordingException::kInputSetupFailed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "AudioDeviceGetProperty kAudioDevicePropertyLatency");
}

TEST_F(RecordManagerTest, OneDeviceMonitorsInsideTheInputProcedureAndTwoThroughTheRing)
{
    devices.add(310, "Interface", 2, 2, 256);
    ScriptedAudioDevice& monitor = devices.add(311, "Speakers", 0, 4, 1024);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(310, 1, 44100.0, kNone);
    recorder.prepareMonitorDevice(310, 1, true);
    EXPECT_TRUE(recorder.isSameDevice());
    EXPECT_FALSE(recorder.isMonitorProcInstalled());
    EXPECT_EQ(recorder.ring(), nullptr);

    recorder.prepareMonitorDevice(311, 3, true);
    EXPECT_FALSE(recorder.isSameDevice());
    EXPECT_TRUE(recorder.isMonitorProcInstalled());
    ASSERT_NE(recorder.ring(), nullptr);
    EXPECT_EQ(recorder.ring()->getCount(), 10u);
    EXPECT_EQ(monitor.BufferFrameSize(), 256u) << "both devices move the same frames per cycle";

    recorder.prepareMonitorDevice(311, 4, true);
    EXPECT_EQ(raised.withCode(CRecordingException::kMonitorSetupFailed).size(), 0u);
    recorder.prepareMonitorDevice(311, 5, true);
    EXPECT_EQ(raised.withCode(CRecordingException::kMonitorSetupFailed).size(), 1u)
        << "a pair that starts beyond the monitor's channels";
}

TEST_F(RecordManagerTest, ArmingTwiceAndDisarmingUnarmedDoNothing)
{
    ScriptedAudioDevice& input = devices.add(312, "Interface", 2, 2);
    CRecordManager& recorder = make();
    recorder.disarm();
    recorder.prepareInputDevice(312, 1, 44100.0, kNone);
    recorder.arm();
    recorder.arm();
    EXPECT_TRUE(input.IsRunning());
    recorder.disarm();
    EXPECT_FALSE(input.IsRunning());
    recorder.disarm();
    EXPECT_TRUE(raised.all().empty());
}

TEST_F(RecordManagerTest, TheRecordingFileAndItsLatency)
{
    struct Case {
        float latencyMilliseconds;
        UInt32 physicalBits;
        std::int32_t latencyFrames;
        std::uint32_t fileBits;
    };
    const Case cases[] = {
        { 20.0f, 32, 2162, 24 }, // 882 + 1280
        { 0.0f, 16, 1280, 16 }, { 0.0f, 24, 1280, 24 }, { -5.0f, 64, 1280, 24 }, // a negative latency counts as none
        { std::nanf(""), 32, 1280, 24 }, { 1.0e9f, 32, 441000 + 1280, 24 }, // held at ten seconds
    };
    testsupport::TemporaryDirectory folder;
    for (const Case& c : cases) {
        ScriptedAudioDevice& input = devices.add(313, "Interface", 2, 2);
        input.SetPhysical(true, { c.physicalBits, c.physicalBits == 32 });
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(313, 1, 44100.0, kNone);
        recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), c.latencyMilliseconds);
        EXPECT_EQ(recorder.latencyFrames(), c.latencyFrames) << c.latencyMilliseconds;
        EXPECT_EQ(recorder.recordingFileFormat().mBitsPerChannel, c.fileBits) << c.physicalBits;
        EXPECT_EQ(recorder.recordingFileFormat().mChannelsPerFrame, 2u);
        EXPECT_EQ(recorder.recordingFileFormat().mFormatFlags, 6u) << "big-endian signed integers";
        recorder.shutdownRecording();
        TearDown();
    }
    EXPECT_TRUE(raised.all().empty());

    // The continuous file carries the fixed tag record.
    ScriptedAudioDevice& input = devices.add(313, "Interface", 2, 0, 512);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(313, 1, 44100.0, kNone);
    recorder.arm();
    recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
    recorder.startLiveRecord();
    // The engine rendered long before: the first cycle is recorded.
    engine->transportHostTime.store(1);
    cycle(input, interleaved(512, 2, [](UInt32, UInt32) { return 0.25; }), kSecond);
    recorder.stopLiveRecord();
    loop::CAIFFileParser parser(folder / "take.aiff");
    parser.parse(loop::IFileParser::kParseAll);
    tagging::BasicTaggingChunk chunk {};
    ASSERT_TRUE(parser.getBasicTaggingChunk(chunk));
    EXPECT_EQ(chunk.mTaggingVersion, 1u);
    EXPECT_EQ(chunk.mNumberOfBeats, 8u);
    EXPECT_EQ(chunk.mKey, 48);
    EXPECT_EQ(chunk.mScaleType, 3);
    EXPECT_EQ(chunk.mTimeSignatureTop, 4);
    EXPECT_EQ(chunk.mTimeSignatureBottom, 4);
    EXPECT_EQ(chunk.mFileType, 2);
}

TEST_F(RecordManagerTest, AFileThatCannotBeMadeRaisesCode1)
{
    devices.add(314, "Interface", 2, 2);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(314, 1, 44100.0, kNone);
    // A file where the recording's folder should be.
    testsupport::TemporaryDirectory folder;
    std::ofstream(folder / "Recordings") << "not a folder";
    recorder.prepareForRecording(new zeltrix::CURL((folder / "Recordings" / "take.aiff").string()), 0.0f);
    EXPECT_EQ(raised.withCode(CRecordingException::kFileFailed).size(), 1u);
}

TEST_F(RecordManagerTest, TheChecksumIsTheSumOfTheDeviceIDs)
{
    CRecordManager& recorder = make();
    std::uint32_t before = 0;
    recorder.getHardwareChecksum(&before);
    devices.add(257, "One", 2, 2);
    devices.add(258, "Two", 2, 2);
    std::uint32_t after = 0;
    recorder.getHardwareChecksum(&after);
    EXPECT_EQ(after - before, 515u);
    // The device list's listener follows the change and reports a soft reset.
    AudioHardware::Shared().DeliverEvents();
    EXPECT_EQ(recorder.hardwareChecksum(), after);
    const auto errors = raised.withCode(CRecordingException::kSoftReset);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].text, "hardware configuration changed");
}

TEST_F(RecordManagerTest, ADeviceThatWentIsNamedByItsNumber)
{
    // An ID with zero bytes, which a zero-terminated text would not carry.
    constexpr AudioDeviceID kDevice = 0x00010002;
    ScriptedAudioDevice& input = devices.add(kDevice, "Interface", 2, 2);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(kDevice, 1, 44100.0, kNone);
    recorder.arm();
    raised.clear();

    input.SimulateLoss();
    AudioHardware::Shared().DeliverEvents();
    auto removed = raised.withCode(CRecordingException::kDeviceRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].device, kDevice);

    // It comes back: still alive, a soft reset.
    input.SimulateReturn();
    AudioHardware::Shared().DeliverEvents();
    const auto soft = raised.withCode(CRecordingException::kSoftReset);
    ASSERT_EQ(soft.size(), 1u);
    EXPECT_EQ(soft[0].text, "audio hardware change : soft reset");

    // It leaves the device list altogether.
    raised.clear();
    AudioHardware::Shared().RemoveDevice(kDevice);
    AudioHardware::Shared().DeliverEvents();
    removed = raised.withCode(CRecordingException::kDeviceRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].device, kDevice);
    EXPECT_TRUE(recorder.isArmed()) << "only the input's own listener tells that it went";
}

// A new rate or period ends a recording (a hard reset). Channels that come or go (another
// program's ports) leave it running while the recorded pair, and the heard one, are still there
// (a soft reset, for the menus); the recorded pair gone is its input gone, and the heard pair gone
// its monitor.
TEST_F(RecordManagerTest, ChangesOfRatePeriodOrTheRecordedChannelsEndARecording)
{
    struct Case {
        const char* what;
        std::function<void(ScriptedAudioDevice& input, ScriptedAudioDevice& monitor)> change;
        std::int32_t code;
        const char* text;
        AudioDeviceID device;
    };
    const Case cases[] = {
        { "a new rate", [](auto& input, auto&) { input.SimulateRateChange(48000.0); }, CRecordingException::kHardReset,
            "audio hardware change : hard reset", kNone },
        { "a new period", [](auto& input, auto&) { input.SimulatePeriodChange(256); }, CRecordingException::kHardReset,
            "audio hardware change : hard reset", kNone },
        { "channels added", [](auto& input, auto&) { input.SimulateChannelChange(6, 0); },
            CRecordingException::kSoftReset, "audio hardware change : soft reset", kNone },
        { "a channel beyond the pair removed", [](auto& input, auto&) { input.SimulateChannelChange(4, 0); },
            CRecordingException::kSoftReset, "audio hardware change : soft reset", kNone },
        { "the recorded pair removed", [](auto& input, auto&) { input.SimulateChannelChange(3, 0); },
            CRecordingException::kDeviceRemoved, "The channels 3 and 4 of device 315 are no longer there", 315 },
        { "the heard pair removed", [](auto&, auto& monitor) { monitor.SimulateChannelChange(0, 1); },
            CRecordingException::kDeviceRemoved, "The channels 1 and 2 of device 316 are no longer there", 316 },
    };
    for (const Case& c : cases) {
        ScriptedAudioDevice& input = devices.add(315, "Interface", 4, 0);
        ScriptedAudioDevice& monitor = devices.add(316, "Speakers", 0, 2);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(315, 3, 44100.0, kNone);
        recorder.prepareMonitorDevice(316, 1, true);
        recorder.arm();
        ASSERT_TRUE(raised.all().empty()) << c.what;
        c.change(input, monitor);
        AudioHardware::Shared().DeliverEvents();
        const auto errors = raised.all();
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_EQ(errors[0].code, c.code) << c.what;
        EXPECT_EQ(errors[0].text, c.text) << c.what;
        EXPECT_EQ(errors[0].device, c.device) << c.what;
        raised.clear();
        TearDown();
    }
}

TEST_F(RecordManagerTest, TheInputProcedureTakesThePairWithItsGain)
{
    struct Case {
        UInt32 channels;
        std::uint16_t pair;
        double gainDecibels;
        // The input channel (0-based) heard on the left and the right; -1 for the same as the left.
        UInt32 left;
        UInt32 right;
        double factor;
    };
    const Case cases[] = {
        { 4, 3, 0.0, 2, 3, 1.0 }, // pair 3 of 4 channels: channels 3 and 4
        { 1, 1, 0.0, 0, 0, 1.0 }, // one channel on both sides
        { 2, 1, -6.0, 0, 1, std::pow(10.0, -0.3) }, { 3, 2, 0.0, 1, 2, 1.0 }, // the overlapping pair of three channels
    };
    for (const Case& c : cases) {
        ScriptedAudioDevice& device = devices.add(320, "Interface", c.channels, 2, 64);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(320, c.pair, 44100.0, kNone);
        recorder.prepareMonitorDevice(320, 1, true);
        recorder.setInputGain(c.gainDecibels);
        recorder.arm();
        const auto input = interleaved(64, c.channels, [](UInt32 f, UInt32 ch) { return 0.01 * (ch + 1) + 1e-4 * f; });
        cycle(device, input);
        const std::vector<Float32> heard = device.LastOutput();
        ASSERT_EQ(heard.size(), 128u);
        for (UInt32 f = 0; f < 64; ++f) {
            EXPECT_FLOAT_EQ(heard[2 * f], float(input[f * c.channels + c.left] * float(c.factor))) << f;
            EXPECT_FLOAT_EQ(heard[2 * f + 1], float(input[f * c.channels + c.right] * float(c.factor))) << f;
        }
        TearDown();
    }
    EXPECT_TRUE(raised.all().empty());
}

TEST_F(RecordManagerTest, TheMeters)
{
    ScriptedAudioDevice& device = devices.add(321, "Interface", 2, 2, 64);
    CRecordManager& recorder = make();
    std::uint32_t count = 7;
    EXPECT_EQ(recorder.getMeterValues(&count), nullptr) << "no input prepared yet";
    EXPECT_EQ(count, 0u);
    recorder.prepareInputDevice(321, 1, 44100.0, kNone);
    recorder.arm();
    cycle(device, interleaved(64, 2, [](UInt32 f, UInt32 ch) { return ch == 0 ? (f == 10 ? -0.5 : 0.1) : 0.25; }));
    float* values = recorder.getMeterValues(&count);
    ASSERT_EQ(count, 2u);
    EXPECT_FLOAT_EQ(values[0], GainTodB(0.5f));
    EXPECT_FLOAT_EQ(values[1], GainTodB(0.25f));
    values = recorder.getMeterValues(&count);
    EXPECT_EQ(values[0], -96.0f) << "a second read without input";
    EXPECT_EQ(values[1], -96.0f);
    EXPECT_THROW(recorder.getMeterValues(nullptr), zeltrix::CNullPointerException);

    recorder.setMuteState(true);
    cycle(device, interleaved(64, 2, [](UInt32, UInt32) { return 0.9; }));
    values = recorder.getMeterValues(&count);
    EXPECT_EQ(values[0], -96.0f) << "muted";
    EXPECT_EQ(values[1], -96.0f);
    EXPECT_TRUE(recorder.getMuteState());

    recorder.setInputGain(-6.0);
    EXPECT_NEAR(recorder.getInputGain(), -6.0f, 1e-5f);
}

TEST_F(RecordManagerTest, AMonitorOnAnotherDevicePlaysOnceTwoCyclesAreQueued)
{
    ScriptedAudioDevice& input = devices.add(322, "Microphone", 1, 0, 32);
    ScriptedAudioDevice& monitor = devices.add(323, "Speakers", 0, 2, 512);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(322, 1, 44100.0, kNone);
    recorder.prepareMonitorDevice(323, 1, true);
    recorder.arm();
    ASSERT_EQ(monitor.BufferFrameSize(), 32u);
    auto silent = [](const std::vector<Float32>& samples) {
        return std::all_of(samples.begin(), samples.end(), [](Float32 s) { return s == 0.0f; });
    };
    cycle(input, interleaved(32, 1, [](UInt32 f, UInt32) { return 0.001 * (f + 1); }));
    monitor.RunCycle({}, 0.0, 0);
    EXPECT_TRUE(silent(monitor.LastOutput())) << "one cycle queued";
    EXPECT_FALSE(recorder.isMonitorPrimed());
    cycle(input, interleaved(32, 1, [](UInt32 f, UInt32) { return -0.001 * (f + 1); }));
    EXPECT_TRUE(recorder.isMonitorPrimed());
    monitor.RunCycle({}, 0.0, 0);
    const std::vector<Float32> heard = monitor.LastOutput();
    ASSERT_EQ(heard.size(), 64u);
    for (UInt32 f = 0; f < 32; ++f) {
        EXPECT_FLOAT_EQ(heard[2 * f], 0.001f * float(f + 1)) << "the first cycle first";
        EXPECT_FLOAT_EQ(heard[2 * f + 1], 0.001f * float(f + 1));
    }
    monitor.RunCycle({}, 0.0, 0);
    EXPECT_FLOAT_EQ(monitor.LastOutput()[0], -0.001f);
    monitor.RunCycle({}, 0.0, 0);
    EXPECT_TRUE(silent(monitor.LastOutput())) << "an empty ring plays nothing";

    // Arming again starts from an empty ring.
    recorder.disarm();
    recorder.arm();
    EXPECT_FALSE(recorder.isMonitorPrimed());
    EXPECT_EQ(recorder.ring()->getInIndex(), 0u);
}

TEST_F(RecordManagerTest, SamplesThatAreNotNumbersOrTooLargeAreBoundedAndReportedOnce)
{
    ScriptedAudioDevice& device = devices.add(324, "Interface", 2, 2, 64);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(324, 1, 44100.0, kNone);
    recorder.prepareMonitorDevice(324, 1, true);
    recorder.arm();
    for (int i = 0; i < 5; ++i) {
        cycle(device,
            interleaved(64, 2, [](UInt32 f, UInt32 ch) { return f == 3 ? (ch == 0 ? std::nan("") : 1.0e30) : 0.5; }));
        // A cycle longer than the buffer the device promised: the rest is dropped.
        device.RunCycleOfFrames(4096, interleaved(4096, 2, [](UInt32, UInt32) { return 0.25; }), sampleTime, 0);
        AudioHardware::Shared().DeliverEvents();
    }
    const std::vector<Float32> heard = device.LastOutput();
    EXPECT_EQ(heard.size(), 4096u * 2);
    EXPECT_EQ(heard[2 * 63 + 1], 0.25f);
    EXPECT_EQ(heard[2 * 64], 0.0f) << "frames beyond the pair buffer are not played";
    std::uint32_t count = 0;
    const float* values = recorder.getMeterValues(&count);
    EXPECT_TRUE(std::isfinite(values[0]) && std::isfinite(values[1]));
    EXPECT_EQ(values[1], GainTodB(CRecordManager::kLargestSample));
    EXPECT_EQ(raised.withCode(CRecordingException::kMonitoringFailed).size(), 2u)
        << "each kind of fault once, however many cycles have it";

    // Arming again reports them again.
    recorder.disarm();
    recorder.arm();
    cycle(device, interleaved(64, 2, [](UInt32, UInt32) { return std::nan(""); }));
    AudioHardware::Shared().DeliverEvents();
    EXPECT_EQ(raised.withCode(CRecordingException::kMonitoringFailed).size(), 3u);
}

namespace {

// The recorded value of input frame n: left up, right down, exact in 24 bits.
double rampValue(std::uint64_t frame, UInt32 channel)
{
    const double value = double(frame % 4096) / 8192.0;
    return channel == 0 ? value : -value;
}

int rampInFile(std::uint64_t frame, UInt32 channel)
{
    return int(std::lround(rampValue(frame, channel) * 8388608.0)) * 256;
}

} // namespace

TEST_F(RecordManagerTest, TheRecordingStartsWhereTheLatencySaysAndAllocatesNothing)
{
    struct Case {
        const char* what;
        // Frames the engine's cycle began before the input cycle that first sees it.
        double engineLeadFrames;
        // Input cycles before the engine renders.
        int silentCycles;
        // The first input frame in the file, counted from the first cycle the engine rendered.
        std::uint64_t firstFrame;
    };
    // Latency 0 ms: 1280 frames are dropped, less the frames since the engine's cycle began.
    const Case cases[] = {
        { "skip 300: the first buffer posted from frame 300 on, 212 frames", 980.0, 0, 300 },
        { "skip 1000: nothing the first cycle, then from frame 488 of the second", 280.0, 0, 1000 },
        { "the engine not rendering: nothing until it does", 980.0, 4, 300 },
        { "an engine cycle that began after the input's: more is dropped", -100.0, 0, 1380 },
    };
    constexpr UInt32 kFrames = 512;
    constexpr int kCycles = 12;
    for (const Case& c : cases) {
        testsupport::TemporaryDirectory folder;
        ScriptedAudioDevice& device = devices.add(330, "Interface", 2, 0, kFrames);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(330, 1, 44100.0, kNone);
        recorder.arm();
        recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
        recorder.startLiveRecord();
        engine->transportHostTime.store(0);

        const UInt64 start = 10 * kSecond;
        std::uint64_t frame = 0;
        testsupport::resetRealtimeCounts();
        for (int i = 0; i < c.silentCycles + kCycles; ++i) {
            const bool rendering = i >= c.silentCycles;
            const UInt64 hostTime = start + UInt64(double(frame) * kSecond / 44100.0);
            if (rendering && i == c.silentCycles) {
                // A lead of whole frames and a nanosecond or two further from the input's cycle,
                // so that the frames truncated from it are exactly those.
                const double lead = c.engineLeadFrames * double(kSecond) / 44100.0;
                const UInt64 engineTime = UInt64(double(hostTime) - lead);
                engine->transportHostTime.store(c.engineLeadFrames > 0 ? engineTime - 1 : engineTime + 1);
            }
            const auto input = interleaved(kFrames, 2, [&](UInt32 f, UInt32 ch) {
                return rampValue(frame - std::uint64_t(c.silentCycles) * kFrames + f, ch);
            });
            {
                testsupport::RealtimeThreadScope ioThread;
                device.RunCycle(input, double(frame), hostTime);
            }
            frame += kFrames;
        }
        EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u) << c.what;
        recorder.stopLiveRecord();
        EXPECT_FALSE(recorder.isLiveRecording());

        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
        ASSERT_EQ(file.channels, 2) << c.what;
        EXPECT_EQ(file.rate, 44100);
        EXPECT_EQ(file.frames(), std::size_t(kCycles) * kFrames - c.firstFrame) << c.what;
        for (std::size_t f = 0; f < file.frames(); ++f) {
            ASSERT_EQ(file.samples[2 * f], rampInFile(c.firstFrame + f, 0)) << c.what << " frame " << f;
            ASSERT_EQ(file.samples[2 * f + 1], rampInFile(c.firstFrame + f, 1)) << c.what << " frame " << f;
        }
        TearDown();
    }
    EXPECT_TRUE(raised.all().empty());
}

// A device's sample time that jumps past frames it never delivered: hardware (a physical capture
// port) went on without the recorder, so those samples are lost and silence of their length keeps
// every later frame at its place against the song; frames hardware delivers a second time are
// written once. A cycle called late carries the next cycle's time with its own samples: no
// silence stands for it and its samples, and the next cycle's, are each written once in place.
// Another program's ports wait for the cycles with the recorder: whatever the sample time says,
// its stream arrives whole and is written whole, as it came.
TEST_F(RecordManagerTest, ADroppedCycleIsSilenceOnlyWhereTheInputsSamplesWereLost)
{
    struct Case {
        const char* what;
        bool physical;
        int afterCycle; // the input moves after this cycle
        std::int64_t shift; // by this many frames: lost ahead, or delivered again back
        std::vector<int> late = {}; // cycles called late: they carry the times of the cycle after
        bool restarts = false; // the device's count starts again from 0 (the samples go on)
        UInt32 frames = 512; // a cycle's
        int cycles = 10;
    };
    const Case cases[] = {
        { "hardware: no cycle lost", true, 5, 0 },
        { "hardware: one cycle lost", true, 5, 512 },
        { "hardware: three cycles and a part lost", true, 2, 3 * 512 + 100 },
        { "hardware: lost right after the first cycle posted", true, 3, 1024 },
        { "hardware: a cycle delivered twice", true, 5, -512 },
        { "hardware: part of a cycle delivered again", true, 4, -100 },
        { "hardware: a cycle called late", true, 5, 0, { 5 } },
        { "hardware: three cycles called late in a row", true, 5, 0, { 3, 4, 5 } },
        { "hardware: late calls apart", true, 5, 0, { 2, 4, 7 } },
        { "hardware: the first cycle called late", true, 5, 0, { 0 } },
        { "hardware: a cycle called late after lost ones", true, 3, 1024, { 4 } },
        { "hardware: its count starts again", true, 5, 0, {}, true },
        // At a short period a loaded machine calls a run of cycles late, each with the next one's time.
        { "hardware: twenty cycles of 64 frames called late in a row", true, 30, 0,
            { 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22 }, false, 64, 40 },
        { "hardware: cycles of 64 frames lost, then twelve called late", true, 8, 3 * 64,
            { 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 }, false, 64, 40 },
        { "another program: one cycle skipped by both", false, 5, 512 },
        { "another program: three cycles and a part skipped", false, 2, 3 * 512 + 100 },
        { "another program: a cycle's time given twice", false, 5, -512 },
        { "another program: a cycle called late", false, 5, 0, { 5 } },
    };
    constexpr std::uint64_t kFirstFrame = 300;
    for (const Case& c : cases) {
        const UInt32 kFrames = c.frames;
        const int kCycles = c.cycles;
        testsupport::TemporaryDirectory folder;
        ScriptedAudioDevice& device = devices.add(332, "Interface", 2, 0, kFrames);
        device.SetSideIsPhysical(true, c.physical);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(332, 1, 44100.0, kNone);
        EXPECT_EQ(recorder.isInputPhysical(), c.physical) << c.what;
        recorder.arm();
        recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
        recorder.startLiveRecord();
        const UInt64 start = 10 * kSecond;
        // The engine's cycle began 980 frames before the first input cycle: 300 frames are dropped.
        engine->transportHostTime.store(UInt64(double(start) - 980.0 * double(kSecond) / 44100.0) - 1);
        // Hardware's samples follow its own time; a program's, the frames it has given. The device
        // tells its count of frames and the host time of a cycle's start.
        std::int64_t time = 0;
        std::int64_t countFrom = 0;
        std::uint64_t given = 0;
        testsupport::resetRealtimeCounts();
        for (int i = 0; i < kCycles; ++i) {
            const std::uint64_t first = c.physical ? std::uint64_t(time) : given;
            const auto input = interleaved(kFrames, 2, [&](UInt32 f, UInt32 ch) { return rampValue(first + f, ch); });
            const bool late = std::find(c.late.begin(), c.late.end(), i) != c.late.end();
            const std::int64_t told = time + (late ? kFrames : 0);
            {
                testsupport::RealtimeThreadScope ioThread;
                device.RunCycle(
                    input, double(told - countFrom), start + UInt64(double(told) * double(kSecond) / 44100.0));
            }
            time += kFrames;
            given += kFrames;
            if (i == c.afterCycle && c.restarts)
                countFrom = time;
            else if (i == c.afterCycle)
                time += c.shift;
        }
        EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u) << c.what;
        recorder.stopLiveRecord();
        const std::uint64_t lost = c.physical ? std::uint64_t(std::max<std::int64_t>(c.shift, 0)) : 0;
        EXPECT_EQ(recorder.droppedFrames(), lost) << c.what;

        // Hardware's file spans its time; a program's holds what it gave.
        const std::uint64_t end = c.physical ? std::uint64_t(time) : given;
        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
        ASSERT_EQ(file.frames(), end - kFirstFrame) << c.what;
        const std::uint64_t gapStart = std::uint64_t(c.afterCycle + 1) * kFrames;
        for (std::uint64_t f = kFirstFrame; f < end; ++f) {
            const bool silent = f >= gapStart && f < gapStart + lost;
            const std::size_t at = 2 * std::size_t(f - kFirstFrame);
            ASSERT_EQ(file.samples[at], silent ? 0 : rampInFile(f, 0)) << c.what << " frame " << f;
            ASSERT_EQ(file.samples[at + 1], silent ? 0 : rampInFile(f, 1)) << c.what << " frame " << f;
        }
        TearDown();
    }
    EXPECT_TRUE(raised.all().empty());
}

// Cycles of hardware held back after lost ones until later cycles confirm their place, as a
// script of 256-frame cycles: r told right, _ lost, L called late (told the next cycle's time),
// E told a period early, 0 the device's count starting again (the samples go on). Every frame
// that reached the device is in the file at the frame it was captured at; silence stands only
// for the lost cycles. A cycle told before the one before it ends is read as that one called
// late, unless the one before it was placed already (it follows on from the placed ones) or the
// count went back below its beginning: then it and the ones after follow on from the one before.
TEST_F(RecordManagerTest, CyclesHeldAfterLostOnesArePlacedWhereTheyWereCaptured)
{
    struct Case {
        const char* what;
        std::string script;
    };
    const std::string rest(40, 'r'); // enough for the held cycles to be placed before the stop
    const Case cases[] = {
        { "a cycle lost, one right, then one late", "rrrrrr_rLr" + rest },
        { "cycles lost, three right, then one late", "rrrrr__rrrLr" + rest },
        { "a cycle lost, one late, then another lost", "rrrrrr_Lr_r" + rest },
        { "a cycle told a period early after one that followed on", "rrrrrrErr" + rest },
        { "the last cycle told a period early", "rrrrrrrE" },
        { "the count starting again after one that followed on", "rrrrrr0rr" + rest },
        { "a cycle lost, two right, then the count starting again", "rrrrrr_rr0rr" + rest },
        { "the same at the recording's end", "rrrrrr_rr0r" },
    };
    constexpr UInt32 kFrames = 256;
    constexpr std::uint64_t kFirstFrame = 300;
    for (const Case& c : cases) {
        testsupport::TemporaryDirectory folder;
        ScriptedAudioDevice& device = devices.add(333, "Interface", 2, 0, kFrames);
        CRecordManager& recorder = make();
        recorder.prepareInputDevice(333, 1, 44100.0, kNone);
        recorder.arm();
        recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
        recorder.startLiveRecord();
        const UInt64 start = 10 * kSecond;
        // The engine's cycle began 980 frames before the first input cycle: 300 frames are dropped.
        engine->transportHostTime.store(UInt64(double(start) - 980.0 * double(kSecond) / 44100.0) - 1);
        std::int64_t countFrom = 0;
        std::vector<bool> lost;
        for (std::size_t i = 0; i < c.script.size(); ++i) {
            const std::int64_t time = std::int64_t(i * kFrames);
            lost.push_back(c.script[i] == '_');
            if (c.script[i] == '_')
                continue;
            if (c.script[i] == '0')
                countFrom = time;
            const std::int64_t told
                = time - countFrom + (c.script[i] == 'L' ? kFrames : 0) - (c.script[i] == 'E' ? kFrames : 0);
            const auto input = interleaved(kFrames, 2, [&](UInt32 f, UInt32 ch) { return rampValue(time + f, ch); });
            testsupport::RealtimeThreadScope ioThread;
            device.RunCycle(input, double(told), start + UInt64(double(told) * double(kSecond) / 44100.0));
        }
        recorder.stopLiveRecord();
        EXPECT_EQ(recorder.droppedFrames(), std::uint64_t(std::count(lost.begin(), lost.end(), true)) * kFrames)
            << c.what;

        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
        ASSERT_EQ(file.frames(), c.script.size() * kFrames - kFirstFrame) << c.what;
        for (std::uint64_t f = kFirstFrame; f < c.script.size() * kFrames; ++f) {
            const bool silent = lost[f / kFrames];
            const std::size_t at = 2 * std::size_t(f - kFirstFrame);
            ASSERT_EQ(file.samples[at], silent ? 0 : rampInFile(f, 0)) << c.what << " frame " << f;
            ASSERT_EQ(file.samples[at + 1], silent ? 0 : rampInFile(f, 1)) << c.what << " frame " << f;
        }
        TearDown();
    }
    EXPECT_TRUE(raised.all().empty());
}

// Other devices coming and going, and another device's own loss, change nothing of a recording:
// the input and the monitor keep running, every frame reaches the file in order, and the device
// list's changes are only reported (soft resets).
TEST_F(RecordManagerTest, OtherDevicesComingAndGoingLeaveARecordingRunning)
{
    testsupport::TemporaryDirectory folder;
    constexpr UInt32 kFrames = 256;
    ScriptedAudioDevice& input = devices.add(341, "Interface", 2, 0, kFrames);
    ScriptedAudioDevice& monitor = devices.add(342, "Speakers", 0, 2, kFrames);
    ScriptedAudioDevice& other = devices.add(343, "Other", 2, 2, kFrames);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(341, 1, 44100.0, kNone);
    recorder.prepareMonitorDevice(342, 1, true);
    recorder.arm();
    recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
    recorder.startLiveRecord();
    // The engine's cycle began with the first input cycle: 1280 frames are dropped.
    const UInt64 start = 10 * kSecond;
    engine->transportHostTime.store(start);
    const std::function<void()> changes[] = {
        [&] { devices.add(344, "Visitor", 2, 2, kFrames); },
        [&] { AudioHardware::Shared().RemoveDevice(344); },
        [&] { other.SimulateLoss(); },
        [&] { AudioHardware::Shared().RemoveDevice(343); },
    };
    constexpr int kCycles = 40;
    for (int i = 0; i < kCycles; ++i) {
        if (i % 8 == 7 && std::size_t(i / 8) < std::size(changes))
            changes[i / 8]();
        AudioHardware::Shared().DeliverEvents();
        ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.writerIsIdle(); }));
        const std::uint64_t first = std::uint64_t(i) * kFrames;
        const auto samples = interleaved(kFrames, 2, [&](UInt32 f, UInt32 ch) { return rampValue(first + f, ch); });
        input.RunCycle(samples, double(first), start + UInt64(double(first) * kSecond / 44100.0));
        monitor.RunCycle({}, double(first), 0);
        ASSERT_TRUE(recorder.isArmed()) << "cycle " << i;
    }
    EXPECT_TRUE(recorder.isLiveRecording());
    EXPECT_TRUE(recorder.isMonitorPrimed()) << "still heard";
    recorder.stopLiveRecord();

    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
    constexpr std::uint64_t kFirstFrame = 1280;
    ASSERT_EQ(file.frames(), kCycles * kFrames - kFirstFrame);
    for (std::size_t i = 0; i < file.frames(); ++i) {
        ASSERT_EQ(file.samples[2 * i], rampInFile(kFirstFrame + i, 0)) << "frame " << i;
        ASSERT_EQ(file.samples[2 * i + 1], rampInFile(kFirstFrame + i, 1)) << "frame " << i;
    }
    EXPECT_EQ(raised.withCode(CRecordingException::kSoftReset).size(), 3u) << "a device came, went, and went";
    EXPECT_EQ(raised.all().size(), raised.withCode(CRecordingException::kSoftReset).size());
}

TEST_F(RecordManagerTest, NeitherProcedureAllocates)
{
    testsupport::TemporaryDirectory folder;
    ScriptedAudioDevice& input = devices.add(331, "Interface", 4, 2, 256);
    ScriptedAudioDevice& monitor = devices.add(332, "Speakers", 0, 2, 1024);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(331, 3, 44100.0, kNone);
    recorder.prepareMonitorDevice(332, 1, true);
    recorder.arm();
    recorder.prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
    recorder.startLiveRecord();
    engine->transportHostTime.store(1);
    const auto samples = interleaved(256, 4, [](UInt32 f, UInt32 ch) { return std::sin(0.01 * f + ch); });
    testsupport::resetRealtimeCounts();
    // Fewer cycles than the writer has buffers: however slowly it starts, none is refused.
    for (int i = 0; i < 24; ++i) {
        {
            testsupport::RealtimeThreadScope ioThread;
            input.RunCycle(samples, double(i) * 256, kSecond + UInt64(i) * 5'804'988);
            monitor.RunCycle({}, double(i) * 256, 0);
        }
        std::uint32_t count = 0;
        recorder.getMeterValues(&count);
    }
    EXPECT_EQ(testsupport::realtimeAllocationCount(), 0u);
    EXPECT_EQ(testsupport::realtimeFreeCount(), 0u);
    recorder.stopLiveRecord();
    EXPECT_GT(recordingtest::readRecordedFile(folder / "take.aiff").frames(), 0u);
    for (const auto& error : raised.all())
        ADD_FAILURE() << error.code << ": " << error.text;
}

// A writer that falls behind (held at a gate, as slow as a disk can be) refuses the cycles it has
// no room for: each becomes silence of its length, so the file keeps its length and every later
// frame its place, and the user hears of it once per recording.
TEST_F(RecordManagerTest, AWriterThatFallsBehindIsReportedOnce)
{
    testsupport::TemporaryDirectory folder;
    constexpr UInt32 kFrames = 512;
    ScriptedAudioDevice& input = devices.add(333, "Interface", 2, 0, kFrames);
    CRecordManager& recorder = make();
    recorder.prepareInputDevice(333, 1, 44100.0, kNone);
    recorder.arm();
    recordingtest::WriterGate gate;
    recorder.setFileWriterWrapper(gate.wrapper());
    // More cycles than the writer has buffers arrive while it waits at the gate; then it goes on
    // and the rest arrive as fast as it takes them.
    int buffers = 0;
    int heldCycles = 0;
    int cycles = 0;
    auto recordFallingBehind = [&](const std::string& name) {
        gate.hold();
        recorder.prepareForRecording(new zeltrix::CURL((folder / name).string()), 0.0f);
        buffers = int(recorder.writerBufferCount());
        // Seconds of the input ahead of the disk.
        EXPECT_GE(buffers * double(kFrames), CRecordManager::kWriterSeconds * 44100.0);
        heldCycles = buffers + 12;
        cycles = heldCycles + 20;
        recorder.startLiveRecord();
        // The engine has rendered long before: nothing is dropped at the start.
        engine->transportHostTime.store(1);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (cycle == heldCycles) {
                AudioHardware::Shared().DeliverEvents();
                gate.release();
            }
            if (cycle >= heldCycles) {
                ASSERT_TRUE(testsupport::waitUntil([&] { return recorder.writerHasRoom(); }));
            }
            const auto samples
                = interleaved(kFrames, 2, [&](UInt32 f, UInt32 ch) { return rampValue(cycle * kFrames + f, ch); });
            input.RunCycle(samples, double(cycle) * kFrames, kSecond + UInt64(cycle) * 11'609'977);
        }
        AudioHardware::Shared().DeliverEvents();
        recorder.stopLiveRecord();
    };

    recordFallingBehind("take.aiff");
    const auto errors = raised.withCode(CRecordingException::kWritingFailed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "The recording could not be written as fast as it came in: the disk is too slow");
    EXPECT_EQ(raised.all().size(), 1u);
    // The cycles that found no room are silence; the buffers the writer held, and what came after
    // it went on, are the input's.
    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
    ASSERT_EQ(file.frames(), std::size_t(cycles) * kFrames);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const bool refused = cycle >= buffers && cycle < heldCycles;
        for (UInt32 f = 0; f < kFrames; f += 97) {
            const std::size_t frame = std::size_t(cycle) * kFrames + f;
            ASSERT_EQ(file.samples[2 * frame], refused ? 0 : rampInFile(frame, 0)) << "cycle " << cycle;
        }
    }

    // The next recording reports it again.
    recordFallingBehind("again.aiff");
    EXPECT_EQ(raised.withCode(CRecordingException::kWritingFailed).size(), 2u);
}
