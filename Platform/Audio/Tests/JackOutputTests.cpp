// Plays a test source through the default output unit on a JACK server with its
// dummy driver and captures what reaches JACK with a client of our own.
#include <gtest/gtest.h>

#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jack/jack.h>

#include "Audio/AudioHardware.h"
#include "Audio/AudioOutputUnit.h"
#include "Audio/AudioUnitCalls.h"

// The JACK library and RtAudio are not built for ThreadSanitizer: their threads meet through
// futexes in memory shared with the server, which it cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nrace:librtaudio.so\nmutex:librtaudio.so\nmutex:libjack.so\n"
           "deadlock:librtaudio.so\nsignal:libjack.so\n";
}

namespace {

using namespace std::chrono_literals;

// Never zero, so leading silence cannot be mistaken for the source.
float SourceValue(Float64 t) { return float((std::fmod(t, 1000.0) + 1.0) / 1001.0); }

OSStatus RenderSource(
    void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32, UInt32 frames, AudioBufferList* data)
{
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* samples = static_cast<float*>(data->mBuffers[b].mData);
        for (UInt32 f = 0; f < frames; ++f)
            samples[f] = SourceValue(stamp->mSampleTime + f);
    }
    return noErr;
}

constexpr std::size_t kCaptureFrames = 44100 * 2;

// Activations of our own clients still to fail, as libjack fails one whose thread a loaded machine
// began too late.
std::atomic<int> g_activationsToFail { 0 };

} // namespace

// Seen by the device module, loaded later, before libjack's (the test links with it exported).
extern "C" int jack_activate(jack_client_t* client)
{
    static const auto real = reinterpret_cast<int (*)(jack_client_t*)>(dlsym(RTLD_NEXT, "jack_activate"));
    if (std::string(jack_get_client_name(client)).rfind("Tessaryn", 0) == 0) {
        int left = g_activationsToFail.load();
        while (left > 0)
            if (g_activationsToFail.compare_exchange_weak(left, left - 1))
                return -1;
    }
    return real(client);
}

// A private server, the JACK sound system chosen, its device the default output, and the default
// output unit open on it.
class JackOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        TESSARYN_ASSERT_JACK_SERVER_READY(server);
        setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
        AudioDeviceID device = kAudioDeviceUnknown;
        UInt32 size = sizeof(device);
        ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device), noErr);
        ASSERT_NE(device, 1u) << "the JACK server offers an output device";
        ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput, 0, 0, 0 };
        ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &description), &unit), noErr);
    }
    void TearDown() override
    {
        if (unit)
            CloseComponent(unit);
    }

    // The unit plays the test source.
    void PlaySource()
    {
        AURenderCallbackStruct callback { RenderSource, nullptr };
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                      sizeof(callback)),
            noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    }

    // Declared first, so it stops after the unit has closed.
    testsupport::JackTestServer server;
    AudioUnit unit = nullptr;
};

TEST_F(JackOutput, TheDefaultOutputUnitPlaysWhatAnOfflineRenderMakes)
{
    ASSERT_NO_FATAL_FAILURE(PlaySource());
    UInt32 running = 0;
    UInt32 size = sizeof(running);
    AudioUnitGetProperty(unit, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size);
    EXPECT_EQ(running, 1u);

    {
        testsupport::JackCapture capture("capture", kCaptureFrames);
        ASSERT_TRUE(capture.Connect("Tessaryn:outport 0"));
        testsupport::waitUntil([&] { return capture.Count() >= kCaptureFrames; });
        ASSERT_EQ(capture.Count(), kCaptureFrames);
        AudioOutputUnitStop(unit);

        // The offline render of the same source, found at the captured stream's first frame.
        const std::vector<float>& heard = capture.Samples();
        std::size_t first = 0;
        while (first < heard.size() && heard[first] == 0.0f)
            ++first;
        ASSERT_LT(first + 44100, heard.size()) << "the source reached JACK";
        const Float64 start = std::round(double(heard[first]) * 1001.0 - 1.0);
        std::vector<float> offline(heard.size() - first + 44100);
        AudioBufferList list { 1, { { 1, UInt32(offline.size() * 4), offline.data() } } };
        AudioTimeStamp stamp {};
        stamp.mSampleTime = start;
        RenderSource(nullptr, nullptr, &stamp, 0, UInt32(offline.size()), &list);
        // A server without real-time scheduling may drop a cycle now and then (an xrun):
        // after a gap the comparison picks the stream up again where it went on.
        std::size_t mismatches = 0;
        std::size_t shift = 0;
        for (std::size_t i = 0; first + i < heard.size() && i + shift < offline.size(); ++i) {
            if (heard[first + i] == offline[i + shift])
                continue;
            ++mismatches;
            for (std::size_t s = 1; s < 1000 && i + shift + s < offline.size(); ++s)
                if (heard[first + i] == offline[i + shift + s]) {
                    shift += s;
                    break;
                }
        }
        EXPECT_LT(mismatches, (heard.size() - first) / 100) << "of " << heard.size() - first << " frames";
    }
}

// Stopping while a callback is busy (here held for a second) waits for that callback to end: JACK
// ends its client thread by cancelling it at any instruction, and a render cut off halfway could
// leave a lock held or an exception handler unwound. Stopping never drains through the sound
// system either, which waits without a limit for a cycle that a server which stopped running the
// client never sends: it returns once the held callback is let go.
TEST_F(JackOutput, StoppingWaitsForABusyCallbackAndNeverCutsItOff)
{
    static std::atomic<int> cycles { 0 }, finished { 0 };
    static std::atomic<bool> hold { false }, held { false };
    AURenderCallbackStruct callback { [](void*, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                                          UInt32 bus, UInt32 frames, AudioBufferList* data) -> OSStatus {
                                         cycles.fetch_add(1);
                                         while (hold.load()) {
                                             held.store(true);
                                             std::this_thread::sleep_for(1ms);
                                         }
                                         const OSStatus status = RenderSource(nullptr, flags, stamp, bus, frames, data);
                                         finished.fetch_add(1);
                                         return status;
                                     },
        nullptr };
    ASSERT_EQ(AudioUnitSetProperty(
                  unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    ASSERT_TRUE(testsupport::waitUntil([] { return cycles.load() > 10; }));

    hold.store(true);
    ASSERT_TRUE(testsupport::waitUntil([] { return held.load(); }));
    std::atomic<bool> stopping { false }, stopped { false }, released { false }, stoppedBeforeRelease { false };
    std::thread stopper([&] {
        stopping.store(true);
        AudioOutputUnitStop(unit);
        stoppedBeforeRelease.store(!released.load());
        stopped.store(true);
    });
    // Held a second from the stop on, however late a loaded machine starts the stopping thread: a stop
    // that does not wait for the callback returns well within it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return stopping.load(); }));
    std::this_thread::sleep_for(1s);
    released.store(true);
    hold.store(false);
    const bool returned = testsupport::waitUntil([&] { return stopped.load(); });
    stopper.join();
    EXPECT_TRUE(returned) << "AudioOutputUnitStop returned once the held callback was let go";
    EXPECT_FALSE(stoppedBeforeRelease.load()) << "stopping waited for the busy callback";
    EXPECT_EQ(finished.load(), cycles.load()) << "every callback that began ran to its end";
}

// A unit bound to the server's sound card stops when the server ends (its listener hears it),
// and once the server is started again under its name, starting the unit finds the card again
// under the same ID and plays: what it plays reaches the new server.
TEST_F(JackOutput, AUnitBoundToADeviceThatWentWithItsServerPlaysAgainOnceTheServerIsBack)
{
    AudioDeviceID card = kAudioDeviceUnknown;
    UInt32 size = sizeof(card);
    ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &card), noErr);
    AudioUnit bound = nullptr;
    ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_HALOutput, 0, 0, 0 };
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &description), &bound), noErr);
    ASSERT_EQ(AudioUnitSetProperty(
                  bound, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &card, sizeof(card)),
        noErr);
    AURenderCallbackStruct callback { RenderSource, nullptr };
    ASSERT_EQ(AudioUnitSetProperty(
                  bound, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        noErr);
    static std::atomic<int> stops { 0 };
    ASSERT_EQ(AudioUnitAddPropertyListener(
                  bound, kAudioOutputUnitProperty_IsRunning,
                  [](void*, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
                      UInt32 running = 1;
                      UInt32 bytes = sizeof(running);
                      if (AudioUnitGetProperty(unit, id, scope, element, &running, &bytes) == noErr && !running)
                          stops.fetch_add(1);
                  },
                  nullptr),
        noErr);
    ASSERT_EQ(AudioUnitInitialize(bound), noErr);
    ASSERT_EQ(AudioOutputUnitStart(bound), noErr);

    server.End();
    EXPECT_TRUE(testsupport::waitUntil([] { return stops.load() == 1; })) << "the unit's stop was heard";
    EXPECT_NE(AudioOutputUnitStart(bound), noErr) << "nothing to play on while the server is away";
    server.StartAgain();
    ASSERT_TRUE(server.WaitUntilReady()) << server.WhyNotReady();
    ASSERT_EQ(AudioOutputUnitStart(bound), noErr) << "the card is found again";
    {
        testsupport::JackCapture capture("capture", 44100);
        ASSERT_TRUE(capture.Connect("Tessaryn:outport 0"));
        EXPECT_TRUE(testsupport::waitUntil([&] { return capture.Count() >= 44100; }));
        const std::vector<float>& heard = capture.Samples();
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float sample) { return sample > 0.0f; }))
            << "the source is heard on the server started again";
    }
    AudioOutputUnitStop(bound);
    size = sizeof(card);
    AudioDeviceID now = kAudioDeviceUnknown;
    AudioUnitGetProperty(bound, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Output, 0, &now, &size);
    EXPECT_EQ(now, card) << "the same device, under its ID";
    CloseComponent(bound);
}

// A unit stopped leaves its client in the server's graph, its ports and their connections as they
// were: starting again plays at once through them, without asking the server for a new client (which
// a loaded server takes a second or more to give, so that a song following another program's clock
// would begin late at every start and locate).
TEST_F(JackOutput, AStoppedUnitKeepsItsClientAndStartsAgainThroughIt)
{
    ASSERT_NO_FATAL_FAILURE(PlaySource());
    jack_client_t* watcher = jack_client_open("watcher", JackNoStartServer, nullptr);
    ASSERT_NE(watcher, nullptr);
    jack_port_t* port = jack_port_by_name(watcher, "Tessaryn:outport 0");
    ASSERT_NE(port, nullptr);
    const jack_uuid_t playing = jack_port_uuid(port);
    const int connections = jack_port_connected(port);
    EXPECT_GT(connections, 0) << "the device's port plays to the server's playback port";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("stop and start " + std::to_string(round + 1));
        AudioOutputUnitStop(unit);
        UInt32 running = 1;
        UInt32 size = sizeof(running);
        AudioUnitGetProperty(unit, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size);
        EXPECT_EQ(running, 0u);
        // Heard from the first sound on: the source is never silent, the stopped unit plays silence.
        testsupport::JackCapture capture("capture", 44100 / 2, 0.0f);
        ASSERT_TRUE(capture.Connect("Tessaryn:outport 0"));
        port = jack_port_by_name(watcher, "Tessaryn:outport 0");
        ASSERT_NE(port, nullptr) << "the port stays while the unit is stopped";
        EXPECT_EQ(jack_port_uuid(port), playing);
        EXPECT_EQ(jack_port_connected(port), connections + 1) << "its connections stay";
        ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
        EXPECT_TRUE(testsupport::waitUntil([&] { return capture.Count() >= 44100 / 2; }))
            << "the source is heard again through the same port";
    }
    AudioOutputUnitStop(unit);
    jack_client_close(watcher);
}

// On a loaded machine libjack may fail to activate a client though the server is there: the client
// through which the program watches the server's devices, and the device's own, are started again (two
// failures before the third start, for the latter), and the unit plays.
TEST(JackOutputStart, ClientsThatFailToActivateAreStartedAgainAndTheUnitPlays)
{
    testsupport::JackTestServer server;
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    g_activationsToFail.store(1);
    AudioDeviceID device = kAudioDeviceUnknown;
    UInt32 size = sizeof(device);
    ASSERT_EQ(AudioHardwareGetProperty(kAudioHardwarePropertyDefaultOutputDevice, &size, &device), noErr);
    ASSERT_NE(device, 1u) << "the server's devices are seen";
    EXPECT_EQ(g_activationsToFail.load(), 0);
    AudioUnit unit = nullptr;
    ComponentDescription description { kAudioUnitType_Output, kAudioUnitSubType_DefaultOutput, 0, 0, 0 };
    ASSERT_EQ(OpenAComponent(FindNextComponent(nullptr, &description), &unit), noErr);
    AURenderCallbackStruct callback { RenderSource, nullptr };
    ASSERT_EQ(AudioUnitSetProperty(
                  unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
        noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    g_activationsToFail.store(2);
    ASSERT_EQ(AudioOutputUnitStart(unit), noErr);
    EXPECT_EQ(g_activationsToFail.load(), 0);
    {
        testsupport::JackCapture capture("capture", 44100 / 2, 0.0f);
        ASSERT_TRUE(capture.Connect("Tessaryn:outport 0")) << "the device's client started again has its port";
        EXPECT_TRUE(testsupport::waitUntil([&] { return capture.Count() >= 44100 / 2; })) << "the source is heard";
    }
    AudioOutputUnitStop(unit);
    CloseComponent(unit);
}
