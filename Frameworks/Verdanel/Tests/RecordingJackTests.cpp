// Real recordings through a JACK server with its dummy driver: a source client of the test
// plays a known signal. On a server that waits for every client, the record manager records it
// from the source's device (heard on the server's own device through the ring), and the file
// holds every frame of the signal from exactly the frame the latency says: the engine's cycle
// (stamped by the source, in the same server cycle) plus the latency. The multi-take window's
// presenter records takes over the song's loop from the source, previews them (the engine's
// preview feeder renders the take's frames of the recording, looped) and saves them as tagged
// loop files; other programs and devices come and go under a recording, and the server ends
// under one. On a server that goes on without late clients, a client holds the graph up on
// purpose: silence stands in for the skipped cycles only where a hardware input lost them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <memory>
#include <optional>
#include <thread>

#include "Audio/AudioHardware.h"
#include "Audio/JackCycleClock.h"
#include "Audio/RealtimeThreadMark.h"
#include "Document/LoopModel.h"
#include "Engine/CEngine.h"
#include "Engine/CEngineTrack.h"
#include "Engine/CFeeder.h"
#include "Engine/IEngineManager.h"
#include "Foundation/ApplicationEventQueue.h"
#include "Foundation/HostTime.h"
#include "Foundation/MainThread.h"
#include "Middleman/Configuration.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/CRecordManager.h"
#include "Verdanel/Recording/CRecordingException.h"
#include "Verdanel/Recording/MultiTakePresenter.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Recording/SingleTakePresenter.h"
#include "Verdanel/Tests/MultiTakeTestWindow.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"
#include "Verdanel/Tests/TestLoopHost.h"

// The JACK library is not built for ThreadSanitizer: its threads meet through futexes in memory
// shared with the server, which it cannot see.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nmutex:libjack.so\nsignal:libjack.so\n";
}

namespace {

// Every frame its own value, exact in 24 bits, so that a recording one frame off matches nowhere
// (the values repeat only after kSignalPeriod frames, and the frame can be read back from one).
constexpr std::uint64_t kSignalFactor = 2654435761ull % (1u << 20);
constexpr std::uint64_t kSignalPeriod = 1u << 20;
std::int32_t signalInt24(std::uint64_t frame)
{
    return std::int32_t((frame * kSignalFactor) % kSignalPeriod) - (1 << 19);
}

float signalValue(std::uint64_t frame) { return float(signalInt24(frame)) / 8388608.0f; }

// The signal's frame (modulo its period) that a sample read back from a file (full scale as 2^31) is.
std::uint64_t signalFrameOf(int sample)
{
    static const std::uint64_t inverse = [] {
        std::uint64_t value = 1;
        for (int step = 0; step < 6; ++step)
            value = value * (2 - kSignalFactor * value) % kSignalPeriod;
        return value;
    }();
    return (std::uint64_t(sample / 256 + (1 << 19)) * inverse) % kSignalPeriod;
}

// The test's source: a client with two output ports playing the signal (left) and its negative
// (right); asked to, it stamps the engine's transport host time with its cycle's start, as an
// engine rendering in that cycle would. Like hardware it plays the signal's frame at each of the
// server's frame times (a cycle the server skips is lost from it); like another program's output
// it may instead count the frames it played, so that a cycle it skips with the server loses
// nothing. Its ports may say they are hardware (JackPortIsPhysical), and it may wait in each
// cycle for a client feeding its "gate" (a MIDI port, which makes no device channel).
class SignalSource {
public:
    struct Options {
        const char* name = "source";
        bool counting = false;
        bool physical = false;
        bool gate = false;
    };

    explicit SignalSource(recordingtest::RecordingTestEngine& engine)
        : SignalSource(engine, Options {})
    {
    }
    SignalSource(recordingtest::RecordingTestEngine& engine, const Options& options)
        : m_engine(engine)
        , m_counting(options.counting)
    {
        jack_status_t status {};
        m_client = jack_client_open(options.name, JackNoStartServer, &status);
        if (!m_client)
            return;
        const unsigned long flags
            = JackPortIsOutput | (options.physical ? JackPortIsPhysical | JackPortIsTerminal : 0ul);
        m_ports[0] = jack_port_register(m_client, "left", JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        m_ports[1] = jack_port_register(m_client, "right", JACK_DEFAULT_AUDIO_TYPE, flags, 0);
        if (options.gate)
            jack_port_register(m_client, "gate", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_cycleClock.reset(jack_get_sample_rate(m_client));
        jack_set_process_callback(m_client, &SignalSource::Process, this);
        jack_on_shutdown(
            m_client, [](void* context) { static_cast<SignalSource*>(context)->m_serverGone.store(true); }, this);
        if (jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~SignalSource()
    {
        // A client whose server ended is left to the library: closing it can hang.
        if (m_client && !m_serverGone.load())
            jack_client_close(m_client);
    }

    bool isRunning() const { return m_client != nullptr; }
    jack_client_t* client() const { return m_client; }
    // Another output port, as synthesizers and bridges add while they run; it plays nothing.
    jack_port_t* addPort(const char* name)
    {
        return jack_port_register(m_client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    void removePort(jack_port_t* port) { jack_port_unregister(m_client, port); }
    // The right port falls silent, and goes once no cycle touches it any more.
    void removeRight()
    {
        const auto playOn = [this](std::uint64_t cycles) { playsPast(lastCycleFrame() + (cycles - 1) * 256); };
        m_right.store(kRightSilent);
        playOn(2);
        m_right.store(kRightUntouched);
        playOn(2);
        jack_port_unregister(m_client, m_ports[1]);
    }
    void stampEngineAtNextCycle() { m_stampWanted.store(true); }
    // The frame whose cycle the engine's time was stamped with; 0 until then. A counting source's
    // signal frame there.
    std::uint64_t engineFrame() const { return m_engineFrame.load(); }
    // The signal frame from which the right port played silence (removeRight), on the source's own
    // count where it counts; none before.
    std::uint64_t rightSilentFrom() const { return m_rightSilentFrom.load(); }
    std::uint64_t engineCount() const { return m_engineCount.load(); }
    // The first frame of the cycle played last.
    std::uint64_t lastCycleFrame() const { return m_lastCycleFrame.load(); }
    // Waits until it has played a cycle beyond the frame, for as long as the server plays: a loaded
    // machine may run a server that waits for every client far slower than real time, never not at all.
    ::testing::AssertionResult playsPast(std::uint64_t frame) const
    {
        if (testsupport::waitUntilWhileProgressing(
                [this, frame] { return lastCycleFrame() > frame; }, [this] { return lastCycleFrame(); }))
            return ::testing::AssertionSuccess();
        return stoodStill() << ", short of frame " << frame;
    }
    // Waits for the condition for as long as the server plays, and for ten seconds of its time at most.
    ::testing::AssertionResult waitAsItPlays(const std::function<bool()>& condition) const
    {
        const std::uint64_t until = lastCycleFrame() + 10 * 44100;
        const bool played = testsupport::waitUntilWhileProgressing(
            [&] { return condition() || lastCycleFrame() > until; }, [this] { return lastCycleFrame(); });
        if (condition())
            return ::testing::AssertionSuccess();
        if (!played)
            return stoodStill();
        return ::testing::AssertionFailure()
            << "not within ten seconds of the server's time (to frame " << until << ")";
    }
    // Frames of the server's cycles this client did not run in, and the cycles it ran again after
    // skipping some, with the signal frame each played first.
    std::uint64_t skippedFrames() const { return m_skippedFrames.load(); }
    std::size_t resumes() const { return std::min(m_resumes.load(), kResumes); }
    std::uint64_t resumedAt(std::size_t resume) const { return m_resumedAt[resume]; }

private:
    static constexpr std::size_t kResumes = 16;

    ::testing::AssertionResult stoodStill() const
    {
        return ::testing::AssertionFailure() << "the server played no cycle for " << testsupport::kStillPatience.count()
                                             << " ms, the last at frame " << lastCycleFrame();
    }

    static int Process(jack_nframes_t frames, void* context)
    {
        RealtimeThreadMark processThread;
        auto* self = static_cast<SignalSource*>(context);
        // The cycle as the JACK devices place it, a cycle the server tells wrong included.
        const JackCycleClock::Cycle cycle = self->m_cycleClock.current(self->m_client, frames);
        const jack_nframes_t cycleFrame = cycle.frame;
        const std::uint64_t first = self->m_counting ? self->m_count : std::uint64_t(cycleFrame);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->m_ports[0], frames));
        const int rightState = self->m_right.load();
        auto* right = rightState == kRightUntouched
            ? nullptr
            : static_cast<float*>(jack_port_get_buffer(self->m_ports[1], frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            left[f] = signalValue(first + f);
            if (right)
                right[f] = rightState == kRightPlaying ? -left[f] : 0.0f;
        }
        if (rightState != kRightPlaying && self->m_rightSilentFrom.load() == kNone)
            self->m_rightSilentFrom.store(first);
        self->m_count += frames;
        const std::uint64_t previous = self->m_lastCycleFrame.load();
        if (self->m_played && cycleFrame > previous + frames) {
            self->m_skippedFrames.fetch_add(cycleFrame - previous - frames);
            const std::size_t resume = self->m_resumes.load();
            if (resume < kResumes)
                self->m_resumedAt[resume] = first;
            self->m_resumes.store(resume + 1);
        }
        self->m_played = true;
        self->m_lastCycleFrame.store(cycleFrame);
        if (self->m_stampWanted.exchange(false)) {
            self->m_engine.transportHostTime.store(
                std::uint64_t(std::llround(cycle.microseconds * 1000.0) + JackCycleClock::offsetNow()));
            self->m_engineCount.store(first);
            self->m_engineFrame.store(cycleFrame);
        }
        return 0;
    }

    recordingtest::RecordingTestEngine& m_engine;
    const bool m_counting;
    jack_client_t* m_client = nullptr;
    JackCycleClock m_cycleClock;
    jack_port_t* m_ports[2] = { nullptr, nullptr };
    std::uint64_t m_count = 0;
    bool m_played = false;
    std::atomic<bool> m_stampWanted { false };
    static constexpr int kRightPlaying = 0;
    static constexpr int kRightSilent = 1;
    static constexpr int kRightUntouched = 2;
    std::atomic<int> m_right { kRightPlaying };
    static constexpr std::uint64_t kNone = ~std::uint64_t(0);
    std::atomic<std::uint64_t> m_rightSilentFrom { kNone };
    std::atomic<std::uint64_t> m_engineFrame { 0 };
    std::atomic<std::uint64_t> m_engineCount { 0 };
    std::atomic<std::uint64_t> m_lastCycleFrame { 0 };
    std::atomic<std::uint64_t> m_skippedFrames { 0 };
    std::atomic<std::size_t> m_resumes { 0 };
    std::uint64_t m_resumedAt[kResumes] = {};
    std::atomic<bool> m_serverGone { false };
};

// A client that holds the server's graph on purpose: asked to, it stays in its cycle until the
// server has begun that many cycles more, and the clients its "gate" feeds (and those they feed)
// skip them, as a loaded machine makes clients skip cycles. It watches the server's own count of
// frames, so how long it holds never depends on the machine's speed.
class GraphHold {
public:
    GraphHold()
    {
        jack_status_t status {};
        m_client = jack_client_open("hold", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_gate = jack_port_register(m_client, "gate", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &GraphHold::Process, this);
        if (jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~GraphHold()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    bool feeds(const SignalSource& source)
    {
        const std::string to = std::string(jack_get_client_name(source.client())) + ":gate";
        return m_client && jack_connect(m_client, jack_port_name(m_gate), to.c_str()) == 0;
    }
    void holdFor(unsigned cycles) { m_cycles.store(cycles); }
    int holds() const { return m_holds.load(); }

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<GraphHold*>(context);
        jack_midi_clear_buffer(jack_port_get_buffer(self->m_gate, frames));
        const unsigned cycles = self->m_cycles.exchange(0);
        if (cycles == 0)
            return 0;
        auto now = [self] {
            jack_nframes_t frame = 0;
            jack_time_t start = 0;
            jack_time_t next = 0;
            float period = 0.0f;
            jack_get_cycle_times(self->m_client, &frame, &start, &next, &period);
            return frame;
        };
        const jack_nframes_t held = now();
        // Only a guard against a server that stopped counting.
        const auto giveUp = std::chrono::steady_clock::now() + testsupport::kPatience;
        while (now() - held < cycles * frames && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        self->m_holds.fetch_add(1);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_gate = nullptr;
    std::atomic<unsigned> m_cycles { 0 };
    std::atomic<int> m_holds { 0 };
};

class JackTakeEngineManager : public loop::IEngineManager {
public:
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::IEngineRef newEngine() override { return loop::IEngineRef(engine.getPtr()); }
    void deleteEngine(loop::IEngineRef) override { }
    void deleteAllEngines() override { }
};

// A source's device in the server's catalogue, once both its ports are there.
std::uint32_t waitForSourceDevice(const char* name = "source")
{
    foundation::Ref<RecordingManager> catalogue(new RecordingManager);
    std::uint32_t device = RecordingManager::kNoDevice;
    testsupport::waitUntil([&] {
        AudioHardware::Shared().DeliverEvents();
        device = catalogue->deviceIDForName(name, true);
        return device != RecordingManager::kNoDevice
            && catalogue->propertiesForDeviceID(device, true)
                   .valueForKey(RecordingDeviceChannelsPerFrameKey)
                   .uint32Value()
            == 2;
    });
    return device;
}

struct AlertsView final : RecordingWindowView {
    std::vector<std::string> alerts;
    void beep() override { }
    void showAlert(const std::string& text) override { alerts.push_back(text); }
    void refresh() override { }
};

// A song of the host whose engine is the test's, and the host's part of the error route: the
// recording errors reach the windows as notifications.
struct JackSongHost {
    JackSongHost()
    {
        host.hostConfiguration = configuration.get();
        LoopHostApplication::setShared(&host);
        configuration->setCurrentModel(song.get());
        document.songConfiguration = configuration.get();
        song->setDocument(&document);
        // Errors earlier tests left waiting are not this test's.
        foundation::MainThread::pumped().pump();
    }
    ~JackSongHost()
    {
        hostRoute.remove();
        foundation::MainThread::pumped().pump();
        configuration->releaseCurrentModel();
        song->setDocument(nullptr);
        LoopHostApplication::setShared(nullptr);
    }
    recordingtest::RecordingTestEngine& engine() { return *manager->engine; }

    const bool defaults = (LoopPreferences::initializeDefaults(), true);
    zeltrix::CSharedObjectRef<JackTakeEngineManager> manager = new JackTakeEngineManager;
    foundation::Ref<Configuration> configuration = Configuration::create(loop::IEngineManagerRef(manager.getPtr()));
    foundation::Ref<LoopModel> song = LoopModel::create(nullptr);
    recordingtest::TestLoopHost host;
    recordingtest::TestSongDocument document;
    foundation::ObserverToken hostRoute = recordingtest::routeRecordingErrorsAsTheHost();
};

} // namespace

// A server for each suite. The audio layer follows the server it met, and the next one once it
// has let go of that one's devices.
template <testsupport::JackTestServer::Cycles kCycles> class RecordingJackServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<testsupport::JackTestServer>(4, kCycles);
        s_ready = s_server->WaitUntilReady();
        setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    }
    static void TearDownTestSuite()
    {
        // The server's name and the machine's turn are given up only once the audio layer has let go
        // of the server: a server another program starts under the name would be taken for this one.
        s_server->End();
        if (s_ready) {
            foundation::Ref<RecordingManager> catalogue(new RecordingManager);
            EXPECT_TRUE(testsupport::waitUntil([&] {
                AudioHardware::Shared().DeliverEvents();
                return catalogue->deviceIDForName("system", false) == RecordingManager::kNoDevice;
            })) << "the audio layer let go of the ended server";
        }
        s_server.reset();
    }
    void SetUp() override
    {
        if (!testsupport::JackTestServer::Installed())
            GTEST_SKIP() << testsupport::JackTestServer::kNotInstalled;
        ASSERT_TRUE(s_ready) << s_server->WhyNotReady();
    }

    static inline std::unique_ptr<testsupport::JackTestServer> s_server;
    static inline bool s_ready = false;
};

// A server that waits for every client in every cycle: no client loses a cycle, however loaded
// the machine is, and a recording of another program holds every frame it played.
class RecordingJackEveryCycle : public RecordingJackServer<testsupport::JackTestServer::Cycles::kWaitForEveryClient> {
};

// A server that goes on without a client that is late, as a loaded machine makes it: the clients
// after it in its graph skip the cycles it held up. Its suite runs after the other.
class RecordingJack : public RecordingJackServer<testsupport::JackTestServer::Cycles::kGoOnWithoutLateClients> { };

// In the middle of a recording of another program, other programs start and end (one with ports,
// which is a device, and one without), a device is added and removed, and the recorded program
// adds a port and removes it again: the window lists the devices and channels that come and go
// and says nothing, and the recording goes on. Only the recorded program's own port going ends it,
// with one alert. The file holds every frame the program played from the one the latency says, in
// order: none missing, none added (the right channel silent once its port went).
TEST_F(RecordingJackEveryCycle, OtherProgramsAndDevicesComingAndGoingLeaveTheRecordingWhole)
{
    JackSongHost songHost;
    SignalSource player(songHost.engine(), { "player", true, false, false });
    ASSERT_TRUE(player.isRunning());
    const std::uint32_t playerDevice = waitForSourceDevice("player");
    ASSERT_NE(playerDevice, RecordingManager::kNoDevice);

    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    AlertsView view;
    recordingtest::ScriptedDevices devices;
    std::uint64_t firstCount = 0;
    {
        SingleTakePresenter presenter(songHost.song.get(), folder.path().string(), view, nullptr, nullptr, nullptr);
        presenter.setup();
        presenter.setInput(playerDevice, 1);
        presenter.setName("Visited");
        ASSERT_TRUE(presenter.toggleRecordStop(true));
        ASSERT_TRUE(player.waitAsItPlays([&] { return songHost.engine().transportQuestions.load() > 20; }));
        player.stampEngineAtNextCycle();
        ASSERT_TRUE(player.waitAsItPlays([&] { return player.engineFrame() != 0; }));
        const auto latency = std::uint64_t(presenter.recordingManager()->recordManager()->latencyFrames());
        firstCount = player.engineCount() + latency;

        // The window hears of each change as the host passes the errors on, while the player plays.
        const auto followUntil = [&](const std::function<bool()>& done) {
            return player.waitAsItPlays([&] {
                AudioHardware::Shared().DeliverEvents();
                foundation::MainThread::pumped().pump();
                return done();
            });
        };
        const auto lists = [&](const std::string& name) {
            const auto& items = presenter.inputMenu().items();
            return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.title == name; });
        };
        const auto playedOn = [&](std::uint64_t cycles) {
            const std::uint64_t from = player.lastCycleFrame();
            return followUntil([&] { return player.lastCycleFrame() >= from + cycles * 256; });
        };
        ASSERT_TRUE(playedOn(latency / 256 + 20));
        {
            recordingtest::RecordingTestEngine elsewhere;
            SignalSource visitor(elsewhere, { "visitor", false, false, false });
            ASSERT_TRUE(visitor.isRunning());
            ASSERT_TRUE(followUntil([&] { return lists("visitor"); })) << "a program with ports is a device";
            ASSERT_TRUE(playedOn(20));
        }
        ASSERT_TRUE(followUntil([&] { return !lists("visitor"); }));
        ASSERT_TRUE(playedOn(20));
        jack_status_t status {};
        if (jack_client_t* bystander = jack_client_open("bystander", JackNoStartServer, &status)) {
            jack_activate(bystander);
            EXPECT_TRUE(playedOn(20));
            jack_client_close(bystander);
        }
        ASSERT_TRUE(playedOn(20));
        // The recorded program adds a port, and a second pair is listed; then it removes it.
        jack_port_t* extra = player.addPort("extra");
        ASSERT_NE(extra, nullptr);
        ASSERT_TRUE(followUntil([&] { return lists("  player -- Ch 2 & 3"); }));
        ASSERT_TRUE(playedOn(20));
        player.removePort(extra);
        ASSERT_TRUE(followUntil([&] { return !lists("  player -- Ch 2 & 3"); }));
        ASSERT_TRUE(playedOn(20));
        devices.add(0x7E57A001, "Scripted Visitor", 2, 2);
        ASSERT_TRUE(followUntil([&] { return lists("Scripted Visitor"); }));
        ASSERT_TRUE(playedOn(20));
        AudioHardware::Shared().RemoveDevice(0x7E57A001);
        ASSERT_TRUE(followUntil([&] { return !lists("Scripted Visitor"); }));
        ASSERT_TRUE(playedOn(20));

        EXPECT_TRUE(presenter.isRecording()) << "nothing of it stopped the recording";
        EXPECT_EQ(presenter.recordingManager()->recordManager()->droppedFrames(), 0u);
        foundation::MainThread::pumped().pump();
        clock.advance(2.0);
        foundation::MainThread::pumped().pump();
        for (const std::string& alert : view.alerts)
            ADD_FAILURE() << alert;

        // The recorded program's right port goes: the recording stops by itself, told once.
        player.removeRight();
        ASSERT_TRUE(followUntil([&] { return !presenter.isRecording(); }));
        AudioHardware::Shared().DeliverEvents();
        foundation::MainThread::pumped().pump();
        clock.advance(2.0);
        foundation::MainThread::pumped().pump();
        ASSERT_EQ(view.alerts.size(), 1u) << "one event, one alert";
        EXPECT_NE(view.alerts[0].find("The input device \u201cplayer\u201d was disconnected"), std::string::npos)
            << view.alerts[0];
        EXPECT_NE(view.alerts[0].find("recorded before are kept in \u201cVisited.aiff\u201d"), std::string::npos)
            << view.alerts[0];
        EXPECT_TRUE(presenter.okEnabled());
        presenter.tearDown();
    }
    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "Visited.aiff");
    ASSERT_EQ(file.channels, 2);
    ASSERT_GT(file.frames(), 44100u / 2);
    std::size_t wrong = 0;
    std::size_t firstWrong = file.frames();
    std::size_t rightSilent = 0;
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const int left = file.samples[2 * i];
        // Silence on the right from the frame the player fell silent there, before its port went, to the end.
        const bool rightGone = firstCount + i >= player.rightSilentFrom();
        rightSilent += rightGone;
        if (file.samples[2 * i + 1] != (rightGone ? 0 : -left)
            || signalFrameOf(left) != (firstCount + i) % kSignalPeriod) {
            firstWrong = std::min(firstWrong, i);
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u) << "the first at frame " << firstWrong << " of " << file.frames() << "; the file begins at "
                         << std::int64_t((signalFrameOf(file.samples[0]) + kSignalPeriod - firstCount % kSignalPeriod)
                                % kSignalPeriod)
                         << " frames after the expected start";
    EXPECT_GT(rightSilent, 0u) << "the right port went before the recording stopped";
}

// The file holds the source from the frame the latency says, every frame, although its disk
// stopped taking anything for a second and a half in the middle (the writer held at a gate for
// that much of the server's time): the writer takes seconds ahead of the disk.
TEST_F(RecordingJackEveryCycle, TheRecordingHoldsTheSourceFromTheFrameTheLatencySays)
{
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    SignalSource source(*engine);
    ASSERT_TRUE(source.isRunning());

    // The devices come from the server: its own card and the test's source.
    foundation::Ref<RecordingManager> catalogue(new RecordingManager);
    std::uint32_t sourceDevice = RecordingManager::kNoDevice;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        AudioHardware::Shared().DeliverEvents();
        sourceDevice = catalogue->deviceIDForName("source", true);
        // The device comes with the source's first port, and takes the second when it comes.
        return sourceDevice != RecordingManager::kNoDevice
            && catalogue->propertiesForDeviceID(sourceDevice, true)
                   .valueForKey(RecordingDeviceChannelsPerFrameKey)
                   .uint32Value()
            == 2;
    }));
    const std::uint32_t systemDevice = catalogue->deviceIDForName("system", false);
    ASSERT_NE(systemDevice, RecordingManager::kNoDevice);
    const foundation::PropertyList system = catalogue->propertiesForDeviceID(systemDevice, true);
    EXPECT_EQ(system.valueForKey(RecordingDeviceChannelsPerFrameKey).uint32Value(), 4u) << "the capture ports";

    recordingtest::RaisedErrors raised;
    loop::CRecordManagerRef recorder
        = new loop::CRecordManager(loop::IEngineRef(engine.getPtr()), &recordingtest::RaisedErrors::callback, &raised);
    recorder->prepareInputDevice(sourceDevice, 1, 44100.0, loop::CRecordManager::kNoDevice);
    recorder->prepareMonitorDevice(systemDevice, 1, true);
    recorder->arm();
    ASSERT_TRUE(recorder->isArmed());
    ASSERT_NE(recorder->ring(), nullptr) << "heard on another device, through the ring";

    testsupport::TemporaryDirectory folder;
    recordingtest::WriterGate gate;
    recorder->setFileWriterWrapper(gate.wrapper());
    recorder->prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 20.0f);
    ASSERT_EQ(recorder->latencyFrames(), 882 + 1280);
    recorder->startLiveRecord();
    // Nothing is posted while the engine renders nothing; then it renders, from one cycle on.
    ASSERT_TRUE(source.waitAsItPlays([&] { return engine->transportQuestions.load() > 20; }));
    source.stampEngineAtNextCycle();
    ASSERT_TRUE(source.waitAsItPlays([&] { return source.engineFrame() != 0; }));
    const std::uint64_t firstFrame = source.engineFrame() + std::uint64_t(recorder->latencyFrames());
    ASSERT_TRUE(source.waitAsItPlays([&] { return recorder->isMonitorPrimed(); }));
    // A quarter of a second, then the disk takes nothing for a second and a half.
    ASSERT_TRUE(source.playsPast(firstFrame + 44100 / 4));
    gate.hold();
    ASSERT_TRUE(source.playsPast(source.lastCycleFrame() + 3 * 44100 / 2));
    gate.release();
    // Half a second more, and a few cycles for the recording to follow.
    ASSERT_TRUE(source.playsPast(source.lastCycleFrame() + 44100 / 2 + 4 * 256));
    recorder->stopLiveRecord();
    recorder->disarm();
    recorder = nullptr;
    // The device list may still change as the server's clients settle: a recording goes on through that.
    for (const recordingtest::RaisedError& error : raised.all())
        if (error.code != loop::CRecordingException::kSoftReset)
            ADD_FAILURE() << error.code << ": " << error.text;

    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
    ASSERT_EQ(file.channels, 2);
    EXPECT_EQ(file.rate, 44100);
    // The server lets no client lose a cycle: the file holds the signal from the frame the latency
    // says on, to the frame, and every frame after the one before (left and right of one frame,
    // whole 24-bit samples).
    ASSERT_GT(file.frames(), 44100u * 9 / 4);
    std::size_t wrong = 0;
    std::size_t firstWrong = file.frames();
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const int left = file.samples[2 * i];
        if (file.samples[2 * i + 1] != -left || left % 256 != 0
            || signalFrameOf(left) != (firstFrame + i) % kSignalPeriod) {
            firstWrong = std::min(firstWrong, i);
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u) << "the first at frame " << firstWrong << " of " << file.frames();
}

namespace {

// What the engine's preview feeder plays of the recorded file with the preview values the
// presenter left on the engine: the left channel of frames [0, frames) of the song's time.
std::vector<float> renderedPreview(
    const std::filesystem::path& recording, const recordingtest::RecordingTestEngine& values, std::size_t frames)
{
    zeltrix::CSharedObjectRef<loop::CEngine> engine = new loop::CEngine();
    engine->setTempoChange(120.0f);
    loop::CAudioSectionRef section(
        new loop::CAudioSection(loop::IAudioSourceRef(new loop::CFileAudioSource(recording)), 0.0, 4.0));
    auto* track = static_cast<loop::CEngineTrack*>(engine->getTrackForPreview(section).getPtr());
    auto* feeder = dynamic_cast<loop::CFeeder*>(track->findFeeder(section).getPtr());
    if (!feeder)
        return {};
    feeder->setIsPreviewFeeder(true);
    feeder->setLoopingState(false);
    engine->setRecordPreviewMode(values.recordPreview, values.recordPreviewValues[0], values.recordPreviewValues[1],
        values.recordPreviewValues[2]);
    std::vector<float> left(frames + 512), right(frames + 512);
    for (std::size_t at = 0; at < frames; at += 512) {
        float* channels[2] = { left.data() + at, right.data() + at };
        testsupport::RealtimeThreadScope realtime;
        if (feeder->audioSupplier(double(at), 2, 512, channels) != 0)
            return {};
    }
    left.resize(frames);
    return left;
}

} // namespace

TEST_F(RecordingJackEveryCycle, TakesRecordedOverTheLoopArePreviewedAndSavedAsTaggedLoopFiles)
{
    LoopPreferences::initializeDefaults();
    zeltrix::CSharedObjectRef<JackTakeEngineManager> manager = new JackTakeEngineManager;
    recordingtest::RecordingTestEngine& engine = *manager->engine;
    SignalSource source(engine);
    ASSERT_TRUE(source.isRunning());
    const std::uint32_t sourceDevice = waitForSourceDevice();
    ASSERT_NE(sourceDevice, RecordingManager::kNoDevice);

    foundation::Ref<Configuration> configuration = Configuration::create(loop::IEngineManagerRef(manager.getPtr()));
    foundation::Ref<LoopModel> song = LoopModel::create(nullptr);
    recordingtest::TestLoopHost host;
    host.hostConfiguration = configuration.get();
    LoopHostApplication::setShared(&host);
    configuration->setCurrentModel(song.get());
    recordingtest::TestSongDocument document;
    document.name = "Jam.tsy";
    document.songConfiguration = configuration.get();
    song->setDocument(&document);
    song->setTempo(120.0f);
    song->updateTempoMap();
    // At 120 BPM the loop from beat 2 to beat 3 is half a second.
    song->setLoopRange({ 2.0, 3.0 });
    song->setLoopTransport(false);

    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    recordingtest::MultiTakeTestWindow window;
    {
        MultiTakePresenter presenter(song.get(), folder.path().string(), window, nullptr, nullptr, nullptr);
        window.presenter = &presenter;
        presenter.setup();
        presenter.setInput(sourceDevice, 1);
        ASSERT_TRUE(presenter.recordPlayEnabled());
        ASSERT_TRUE(presenter.toggleRecordPlay());

        // The song's transport starts with the source's next cycle once the input runs; the timeline
        // counts the beats the server played since, and the window's timers fire as its time goes by.
        ASSERT_TRUE(source.waitAsItPlays([&] { return engine.transportQuestions.load() > 20; }));
        source.stampEngineAtNextCycle();
        ASSERT_TRUE(source.waitAsItPlays([&] { return source.engineFrame() != 0; }));
        const std::uint64_t transportFrame = source.engineFrame();
        double seconds = 0.0;
        while (seconds < 1.3) {
            ASSERT_TRUE(source.playsPast(transportFrame + std::uint64_t(seconds * 44100.0)));
            const double now = double(source.lastCycleFrame() - transportFrame) / 44100.0;
            window.playhead = now * 2.0;
            clock.advance(now - seconds);
            seconds = now;
        }
        EXPECT_FALSE(presenter.toggleRecordPlay());
        // The server plays on while the program stops the recording (for as long as a loaded machine
        // keeps it from the stop): once the stop is done, no later frame is recorded.
        const double stoppedBy = double(source.lastCycleFrame() + 256 - transportFrame) / 44100.0;
        for (const std::string& alert : window.alerts)
            ADD_FAILURE() << alert;

        // Three takes: two whole passes and the rest of the recording.
        AudioSource* recorded = presenter.recordingManager()->recordedSource();
        ASSERT_TRUE(recorded);
        const auto recordingPath = folder / "Jam Recording 1.aiff";
        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(recordingPath);
        ASSERT_EQ(file.frames(), recorded->lengthInFrames());
        // From the engine's frame plus the latency (a few hundredths of a second) to the stop.
        EXPECT_GE(double(file.frames()) / 44100.0, seconds - 0.1) << "the recording lasted as the timeline counted";
        EXPECT_LE(double(file.frames()) / 44100.0, stoppedBy) << "the recording ended with the stop";
        ASSERT_EQ(window.takeNames(), (std::vector<std::string> { "Take 1", "Take 2", "Take 3" }));
        EXPECT_EQ(presenter.takeAt(1)->range().start, 0.5);
        EXPECT_EQ(presenter.takeAt(1)->range().end, 1.0);
        EXPECT_EQ(presenter.takeAt(2)->range().end, double(file.frames()) / 44100.0);

        // The chosen take plays over and over from the song's loop start (1 s): the preview's
        // frame t is the take's frame (t - loop start) mod its length.
        const auto expectPreviewOf = [&](std::size_t take) {
            SCOPED_TRACE("take " + std::to_string(take + 1));
            const auto start = std::size_t(presenter.takeAt(take)->start() * 44100.0);
            const auto length = std::size_t(std::llround(presenter.takeAt(take)->duration() * 44100.0));
            const std::vector<float> heard = renderedPreview(recordingPath, engine, 44100 + 2 * length);
            ASSERT_EQ(heard.size(), 44100 + 2 * length);
            std::size_t wrong = 0;
            for (std::size_t t = 44100; t < heard.size(); ++t) {
                const std::size_t frame = start + (t - 44100) % length;
                wrong += std::abs(double(heard[t]) - double(file.samples[2 * frame]) / 2147483648.0) > 1e-6;
            }
            EXPECT_EQ(wrong, 0u);
        };
        expectPreviewOf(0);
        presenter.setPlayhead(1.2);
        ASSERT_EQ(presenter.currentTake(), presenter.takeAt(1));
        EXPECT_EQ(song->loopRange(), (BeatRange { 2.0, 3.0 }));
        expectPreviewOf(1);

        // Take 2 saved as a loop and offered to the song; take 3 as a one-shot.
        struct Saved {
            std::size_t take;
            std::int32_t mode;
            std::int16_t fileType;
        };
        for (const Saved& saved :
            { Saved { 1, MultiTakePresenter::kSaveLoop, 1 }, Saved { 2, MultiTakePresenter::kSaveOneShot, 2 } }) {
            window.selectTakeRow(saved.take);
            presenter.saveCurrentTake(saved.mode);
            const auto path = folder / window.savePanels.back().first;
            presenter.savePanelDidEnd(true, path.string(), true);
            ASSERT_TRUE(foundation::MainThread::pumped().runUntil(
                [&] {
                    clock.advance(0.1);
                    return !presenter.isWritingTake();
                },
                testsupport::kPatience));
            SCOPED_TRACE(path.string());
            const TakeInstance* take = presenter.takeAt(saved.take);
            const recordingtest::RecordedFile written = recordingtest::readRecordedFile(path);
            ASSERT_EQ(written.channels, 2);
            // The last take ends with the recording; its length in seconds may come back a frame short.
            EXPECT_NEAR(double(written.frames()), take->duration() * 44100.0, 1.0);
            // Past its fade-in, the take file holds the recording's frames of the take, exactly.
            const auto first = std::size_t(take->start() * 44100.0);
            const std::size_t middle = written.frames() / 2;
            EXPECT_EQ(written.samples[2 * middle], file.samples[2 * (first + middle)]);
            EXPECT_EQ(written.samples[2 * middle + 1], file.samples[2 * (first + middle) + 1]);
            loop::CAIFFileParser parser(path);
            parser.parse(loop::IFileParser::kParseAll);
            tagging::BasicTaggingChunk chunk {};
            ASSERT_TRUE(parser.getBasicTaggingChunk(chunk));
            EXPECT_EQ(chunk.mFileType, saved.fileType);
        }
        EXPECT_EQ(window.savePanels[0].first, "Jam Recording 1 Take 2.aiff");
        presenter.tearDown();
        EXPECT_EQ(song->loopRange(), (BeatRange { 2.0, 3.0 }));
    }
    foundation::MainThread::pumped().pump();
    configuration->releaseCurrentModel();
    song->setDocument(nullptr);
    LoopHostApplication::setShared(nullptr);
}

namespace {

// A plain recorder beside the record manager on its input device: a procedure of its own, which the
// device hands the same input in the same cycles as the record manager's. It keeps each cycle's
// time and the first two channels of its frames into room made beforehand: what it kept is what
// the recording was handed, and when, whatever the server or a loaded machine did to the cycles.
class BesideRecorder {
public:
    struct Cycle {
        double time = 0.0; // the device's frame of the cycle; negative when the cycle had none
        std::size_t first = 0; // its frames' place among the kept frames
        std::uint32_t frames = 0;
    };

    BesideRecorder(std::uint32_t device, std::size_t frames)
        : m_device(device)
        , m_left(frames)
        , m_right(frames)
        , m_cycles(frames / 64)
    {
    }
    ~BesideRecorder() { stop(); }
    bool start()
    {
        m_started = AudioDeviceAddIOProc(m_device, &BesideRecorder::Proc, this) == noErr
            && AudioDeviceStart(m_device, &BesideRecorder::Proc) == noErr;
        return m_started;
    }
    // Once it returns, the procedure runs no more.
    void stop()
    {
        if (!m_started)
            return;
        AudioDeviceStop(m_device, &BesideRecorder::Proc);
        AudioDeviceRemoveIOProc(m_device, &BesideRecorder::Proc);
        m_started = false;
    }
    // How many cycles it has been handed so far.
    std::size_t cycleCount() const { return m_cycleCount.load(); }
    // After stop: the cycles kept, and whether there was room for all of them.
    std::vector<Cycle> cycles() const { return { m_cycles.begin(), m_cycles.begin() + m_cycleCount.load() }; }
    bool keptAll() const { return !m_full.load(); }
    float left(std::size_t frame) const { return m_left[frame]; }
    float right(std::size_t frame) const { return m_right[frame]; }

private:
    static OSStatus Proc(AudioDeviceID, const AudioTimeStamp* now, const AudioBufferList* input, const AudioTimeStamp*,
        AudioBufferList*, const AudioTimeStamp*, void* context)
    {
        auto* self = static_cast<BesideRecorder*>(context);
        if (!input || input->mNumberBuffers == 0 || !input->mBuffers[0].mData)
            return 0;
        const AudioBuffer& buffer = input->mBuffers[0];
        const std::uint32_t channels = std::max<std::uint32_t>(buffer.mNumberChannels, 1);
        const auto frames = std::uint32_t(buffer.mDataByteSize / sizeof(float) / channels);
        const std::size_t cycle = self->m_cycleCount.load();
        const std::size_t first = self->m_frameCount;
        if (cycle == self->m_cycles.size() || first + frames > self->m_left.size()) {
            self->m_full.store(true);
            return 0;
        }
        const auto* samples = static_cast<const float*>(buffer.mData);
        for (std::uint32_t f = 0; f < frames; ++f) {
            self->m_left[first + f] = samples[std::size_t(f) * channels];
            self->m_right[first + f] = channels > 1 ? samples[std::size_t(f) * channels + 1] : 0.0f;
        }
        const bool timed = now && (now->mFlags & kAudioTimeStampSampleTimeValid);
        self->m_cycles[cycle] = { timed ? now->mSampleTime : -1.0, first, frames };
        self->m_frameCount = first + frames;
        self->m_cycleCount.store(cycle + 1);
        return 0;
    }

    const std::uint32_t m_device;
    bool m_started = false;
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::vector<Cycle> m_cycles;
    std::size_t m_frameCount = 0; // the procedure's own
    std::atomic<std::size_t> m_cycleCount { 0 };
    std::atomic<bool> m_full { false };
};

// A sample as a file read back holds it (full scale as 2^31), for a sample of the signal exact in 24 bits.
int asFileSample(float sample) { return int(std::lround(double(sample) * 2147483648.0)); }

} // namespace

// A client before the source holds up the server's graph, three times for 32 cycles, and the source
// and the recorder skip those cycles. Hardware's capture went on meanwhile: its samples are lost,
// and silence of their length stands in for them. Another program played nothing meanwhile: its
// stream arrives whole and is written whole, without silence. A loaded machine may make the server
// hand the recording torn, stale or late cycles too, or skip the recorder alone: the file is judged
// against what a plain recorder beside it on its device was handed, and when. Every frame of the
// hardware that reached the device whole is in the file at its own frame (the signal names its
// frame), silence stands only where none did, and anything else only where the device was handed
// frames other than its cycle's; another program's stream is in the file exactly as it reached the
// device, from the recording's first frame on.
TEST_F(RecordingJack, ASkippedCycleIsSilenceOnlyWhereAHardwareInputLostItsSamples)
{
    constexpr int kHolds = 3;
    constexpr unsigned kHeldCycles = 32;
    constexpr std::size_t kCycle = 256;
    struct Case {
        const char* name;
        bool hardware;
    };
    for (const Case& c : { Case { "card", true }, Case { "player", false } }) {
        SCOPED_TRACE(c.name);
        zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
        SignalSource source(*engine, { c.name, !c.hardware, c.hardware, true });
        ASSERT_TRUE(source.isRunning());
        GraphHold hold;
        ASSERT_TRUE(hold.feeds(source));
        const std::uint32_t device = waitForSourceDevice(c.name);
        ASSERT_NE(device, RecordingManager::kNoDevice);

        recordingtest::RaisedErrors raised;
        loop::CRecordManagerRef recorder = new loop::CRecordManager(
            loop::IEngineRef(engine.getPtr()), &recordingtest::RaisedErrors::callback, &raised);
        recorder->prepareInputDevice(device, 1, 44100.0, loop::CRecordManager::kNoDevice);
        EXPECT_EQ(recorder->isInputPhysical(), c.hardware);
        recorder->arm();
        BesideRecorder beside(device, 44100u * 60);
        ASSERT_TRUE(beside.start());
        testsupport::TemporaryDirectory folder;
        recorder->prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 0.0f);
        recorder->startLiveRecord();
        ASSERT_TRUE(source.waitAsItPlays([&] { return engine->transportQuestions.load() > 20; }));
        source.stampEngineAtNextCycle();
        ASSERT_TRUE(source.waitAsItPlays([&] { return source.engineFrame() != 0; }));
        const std::uint64_t firstFrame = source.engineFrame() + std::uint64_t(recorder->latencyFrames());
        for (int held = 0; held < kHolds; ++held) {
            ASSERT_TRUE(source.playsPast(std::max(source.lastCycleFrame(), firstFrame) + 8 * kCycle));
            hold.holdFor(kHeldCycles);
            ASSERT_TRUE(source.waitAsItPlays([&] { return hold.holds() == held + 1; }));
        }
        ASSERT_TRUE(source.playsPast(source.lastCycleFrame() + 8 * kCycle));
        // The cycles handed while the recording stops may or may not be in it; none handed after.
        const std::size_t handedBeforeStop = beside.cycleCount();
        recorder->stopLiveRecord();
        const std::size_t handedByStop = beside.cycleCount();
        beside.stop();
        recorder->disarm();
        const std::uint64_t dropped = recorder->droppedFrames();
        recorder = nullptr;
        for (const recordingtest::RaisedError& error : raised.all())
            if (error.code != loop::CRecordingException::kSoftReset)
                ADD_FAILURE() << error.code << ": " << error.text;
        // The server skipped the held cycles for the source.
        EXPECT_GE(source.skippedFrames(), kHolds * (kHeldCycles - 1) * kCycle);
        ASSERT_TRUE(beside.keptAll()) << "the recorder beside had no room for the whole run: it cannot be judged";
        const std::vector<BesideRecorder::Cycle> handed = beside.cycles();

        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
        ASSERT_EQ(file.channels, 2);
        ASSERT_GT(file.frames(), 0u);
        const auto silent = [&](std::size_t i) { return file.samples[2 * i] == 0 && file.samples[2 * i + 1] == 0; };
        std::size_t silence = 0;
        std::size_t longestSilence = 0;
        for (std::size_t i = 0, run = 0; i < file.frames(); ++i) {
            run = silent(i) ? run + 1 : 0;
            silence += run != 0;
            longestSilence = std::max(longestSilence, run);
        }
        std::vector<std::string> faults;
        const auto fault = [&](std::size_t i, const std::string& what) {
            faults.push_back("frame " + std::to_string(i) + " of " + std::to_string(file.frames()) + " ("
                + std::to_string(file.samples[2 * i]) + "/" + std::to_string(file.samples[2 * i + 1]) + "): " + what);
        };

        if (c.hardware) {
            // File frame i is the hardware's frame firstFrame + i. Where the device was handed a cycle
            // of the signal whole, the signal names the frames it holds; a cycle that is not (torn,
            // or its frames not its time's), or was handed while the recording stopped, makes the
            // frames about its time the server's doing, or the stop's.
            std::vector<bool> delivered(file.frames(), false);
            std::vector<bool> odd(file.frames(), false);
            for (std::size_t n = 0; n < std::min(handedByStop, handed.size()); ++n) {
                const BesideRecorder::Cycle& cycle = handed[n];
                bool whole = cycle.frames > 0 && n < handedBeforeStop;
                const std::uint64_t named = signalFrameOf(asFileSample(beside.left(cycle.first)));
                for (std::uint32_t f = 0; f < cycle.frames && whole; ++f) {
                    const float left = beside.left(cycle.first + f);
                    whole
                        = beside.right(cycle.first + f) == -left && asFileSample(left) == signalInt24(named + f) * 256;
                }
                const auto at = [&](std::uint64_t frame) {
                    return (frame + kSignalPeriod - firstFrame % kSignalPeriod) % kSignalPeriod;
                };
                // Frames handed whole but in another cycle's time (read before the source wrote them, or
                // again) are placed by that time: the program cannot know better.
                if (whole && cycle.time >= 0.0 && std::uint64_t(cycle.time) % kSignalPeriod == named) {
                    for (std::uint32_t f = 0; f < cycle.frames; ++f)
                        if (const std::uint64_t i = at(named + f); i < file.frames())
                            delivered[i] = true;
                } else {
                    const std::uint64_t from = cycle.time < 0.0 ? named : std::uint64_t(cycle.time);
                    for (std::uint64_t frame = from + kSignalPeriod - kCycle;
                         frame < from + kSignalPeriod + cycle.frames + kCycle; ++frame)
                        if (const std::uint64_t i = at(frame); i < file.frames())
                            odd[i] = true;
                }
            }
            // The hardware's frames within the file that no cycle handed to the device held, nor may have
            // held: not the gaps between the cycles' times, which a cycle called late (it reads the next
            // one's time, and is placed before it) opens where nothing was lost.
            std::uint64_t missed = 0;
            for (std::size_t i = 0; i < file.frames(); ++i)
                missed += !delivered[i] && !odd[i];
            // The run judges silence only if the device missed cycles of the holds (a loaded machine may
            // have it handed some of them after all).
            ASSERT_GE(missed, kHeldCycles / 2 * kCycle)
                << "the device was handed every cycle: the holds cannot be judged";
            for (std::size_t i = 0; i < file.frames(); ++i) {
                const std::uint64_t frame = firstFrame + i;
                const int left = file.samples[2 * i];
                if (left == signalInt24(frame) * 256 && file.samples[2 * i + 1] == -left)
                    continue;
                if (delivered[i])
                    fault(i, "the device was handed the hardware's frame " + std::to_string(frame) + " whole");
                else if (!silent(i) && !odd[i])
                    fault(i, "the device was handed nothing else about the hardware's frame " + std::to_string(frame));
            }
            // What the device was handed about the first of them, for a run that shows it.
            if (!faults.empty()) {
                const std::uint64_t frame = firstFrame + std::stoull(faults.front().substr(6));
                faults.front() += "; the file holds the signal's frame "
                    + std::to_string(signalFrameOf(file.samples[2 * (frame - firstFrame)]))
                    + " there; the cycles handed about it (time, the signal's first frame, frames):";
                for (const BesideRecorder::Cycle& cycle : handed)
                    if (cycle.time + 4.0 * kCycle >= double(frame) && cycle.time <= double(frame + 4 * kCycle))
                        faults.front() += " " + std::to_string(std::int64_t(cycle.time)) + "/"
                            + std::to_string(signalFrameOf(asFileSample(beside.left(cycle.first)))) + "/"
                            + std::to_string(cycle.frames);
            }
            // A cycle's worth at the recording's edges aside.
            EXPECT_GE(dropped + kCycle, missed) << "silence stands in for the cycles the device missed";
            EXPECT_GE(silence, dropped);
        } else {
            // The stream as it reached the device, cycle after cycle, and where the file's first frame is in it.
            std::vector<std::pair<int, int>> stream;
            for (const BesideRecorder::Cycle& cycle : handed)
                for (std::uint32_t f = 0; f < cycle.frames; ++f)
                    stream.emplace_back(
                        asFileSample(beside.left(cycle.first + f)), asFileSample(beside.right(cycle.first + f)));
            // Whether the file's first frames are the stream's from there on.
            const auto handedFrom = [&](std::size_t at, std::size_t frames) {
                if (at + frames > stream.size())
                    return false;
                for (std::size_t i = 0; i < frames; ++i)
                    if (stream[at + i] != std::pair { file.samples[2 * i], file.samples[2 * i + 1] })
                        return false;
                return true;
            };
            // A cycle handed twice (read again before the source wrote the next) repeats frames: the
            // file begins where all of it follows, or else where its first cycle was handed first.
            const std::size_t firstCycle = std::min<std::size_t>(file.frames(), kCycle);
            std::size_t start = stream.size();
            for (std::size_t at = 0; at < stream.size(); ++at)
                if (handedFrom(at, firstCycle)) {
                    start = std::min(start, at);
                    if (handedFrom(at, file.frames())) {
                        start = at;
                        break;
                    }
                }
            ASSERT_LT(start, stream.size())
                << "the file's first frames are nowhere in what the device was handed: the run cannot be judged";
            EXPECT_EQ(dropped, 0u);
            EXPECT_LE(longestSilence, 1u) << "no silence in a stream that arrived whole";
            for (std::size_t i = 0; i < file.frames(); ++i)
                if (start + i >= stream.size())
                    fault(i, "after the last frame the device was handed");
                else if (stream[start + i] != std::pair { file.samples[2 * i], file.samples[2 * i + 1] })
                    fault(i,
                        "the device was handed " + std::to_string(stream[start + i].first) + "/"
                            + std::to_string(stream[start + i].second) + " there");
        }
        EXPECT_TRUE(faults.empty()) << faults.size()
                                    << " frames of the file are not what the device was handed; the first at "
                                    << faults.front();
    }
}

// The last of the suite, since it ends the server: the server ending under a recording stops
// it; what came before stays a whole file of the source's signal, and one alert says the server
// stopped, what was kept and what to do.
TEST_F(RecordingJackEveryCycle, TheServerEndingUnderARecordingKeepsWhatCameBeforeAndSaysSoOnce)
{
    JackSongHost songHost;
    SignalSource source(songHost.engine());
    ASSERT_TRUE(source.isRunning());
    const std::uint32_t sourceDevice = waitForSourceDevice();
    ASSERT_NE(sourceDevice, RecordingManager::kNoDevice);

    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    AlertsView view;
    {
        SingleTakePresenter presenter(songHost.song.get(), folder.path().string(), view, nullptr, nullptr, nullptr);
        presenter.setup();
        presenter.setInput(sourceDevice, 1);
        presenter.setName("Live");
        ASSERT_TRUE(presenter.toggleRecordStop(true));
        source.stampEngineAtNextCycle();
        ASSERT_TRUE(source.waitAsItPlays([&] { return source.engineFrame() != 0; }));
        const std::uint64_t firstFrame
            = source.engineFrame() + std::uint64_t(presenter.recordingManager()->recordManager()->latencyFrames());
        ASSERT_TRUE(source.playsPast(firstFrame + 44100));

        // The server ends under its name, which this program keeps: no other program's server takes
        // it while the audio layer lets go of this one's devices.
        s_server->End();
        // The event is over once the recording has stopped and the audio layer has let go of every
        // device of the server; only then does the window's time run on, to show its one alert.
        std::vector<std::uint32_t> devices;
        ASSERT_TRUE(testsupport::waitUntil([&] {
            AudioHardware::Shared().DeliverEvents();
            foundation::MainThread::pumped().pump();
            devices = presenter.recordingManager()->audioDevices();
            return !presenter.isRecording()
                && std::all_of(devices.begin(), devices.end(), [](std::uint32_t id) { return id == 1; });
        })) << (presenter.isRecording() ? "the recording went on" : "the recording stopped")
            << "; the audio layer kept "
            << std::count_if(devices.begin(), devices.end(), [](std::uint32_t id) { return id != 1; })
            << " devices of the ended server";
        AudioHardware::Shared().DeliverEvents();
        foundation::MainThread::pumped().pump();
        clock.advance(2.0);
        foundation::MainThread::pumped().pump();
        ASSERT_EQ(view.alerts.size(), 1u) << "one event, one alert";
        const std::string& alert = view.alerts[0];
        EXPECT_NE(alert.find("The audio server stopped"), std::string::npos) << alert;
        EXPECT_NE(alert.find("recorded before are kept in \u201cLive.aiff\u201d"), std::string::npos) << alert;
        EXPECT_NE(alert.find("Start the audio server again"), std::string::npos) << alert;
        EXPECT_TRUE(presenter.cancelEnabled());
        presenter.tearDown();
    }
    // A whole file of the signal up to where the server ended.
    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "Live.aiff");
    ASSERT_EQ(file.channels, 2);
    EXPECT_GT(file.frames(), 44100u * 9 / 10);
    // Every frame the signal's, one after the other (whole 24-bit samples, the right channel the left's negative).
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const int left = file.samples[2 * i];
        wrong += file.samples[2 * i + 1] != -left || left % 256 != 0
            || (i > 0 && signalFrameOf(left) != (signalFrameOf(file.samples[0]) + i) % kSignalPeriod);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(recordingtest::aiffChunk(folder / "Live.aiff", "PLbt").empty()) << "tagged";
}
