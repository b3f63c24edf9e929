// Real recordings through a JACK server with its dummy driver: a source client of the test
// plays a known signal. The record manager records it from the source's device (heard on the
// server's own device through the ring), and the file holds the signal from exactly the frame
// the latency says: the engine's cycle (stamped by the source, in the same server cycle) plus
// the latency, with nothing dropped before. The multi-take window's presenter records takes
// over the song's loop from the source, previews them (the engine's preview feeder renders the
// take's frames of the recording, looped) and saves them as tagged loop files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <jack/jack.h>
#include <memory>

#include "Audio/AudioHardware.h"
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
#include "TestSupport/TornCycles.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/LoopHostApplication.h"
#include "Verdanel/Recording/CRecordManager.h"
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

// Host time less the server's time, as the JACK devices read it (between two host times).
std::int64_t jackClockOffset()
{
    std::int64_t offset = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto before = std::int64_t(foundation::hostTimeNow());
        const auto server = std::int64_t(jack_get_time()) * 1000;
        const auto after = std::int64_t(foundation::hostTimeNow());
        offset = before + (after - before) / 2 - server;
        if (after - before < 20'000)
            break;
    }
    return offset;
}

// The test's source: a client with two output ports playing the signal (left) and its negative
// (right) at the server's frame times; asked to, it stamps the engine's transport host time with
// its cycle's start, as an engine rendering in that cycle would.
class SignalSource {
public:
    explicit SignalSource(recordingtest::RecordingTestEngine& engine)
        : m_engine(engine)
    {
        jack_status_t status {};
        m_client = jack_client_open("source", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_ports[0] = jack_port_register(m_client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ports[1] = jack_port_register(m_client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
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
    void stampEngineAtNextCycle() { m_stampWanted.store(true); }
    // The frame whose cycle the engine's time was stamped with; 0 until then.
    std::uint64_t engineFrame() const { return m_engineFrame.load(); }
    // The first frame of the cycle played last.
    std::uint64_t lastCycleFrame() const { return m_lastCycleFrame.load(); }

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<SignalSource*>(context);
        jack_nframes_t cycleFrame = 0;
        jack_time_t cycleStart = 0;
        jack_time_t next = 0;
        float period = 0.0f;
        jack_get_cycle_times(self->m_client, &cycleFrame, &cycleStart, &next, &period);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->m_ports[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->m_ports[1], frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            left[f] = signalValue(std::uint64_t(cycleFrame) + f);
            right[f] = -left[f];
        }
        self->m_lastCycleFrame.store(cycleFrame);
        if (self->m_stampWanted.exchange(false)) {
            self->m_engine.transportHostTime.store(std::uint64_t(std::int64_t(cycleStart) * 1000 + jackClockOffset()));
            self->m_engineFrame.store(cycleFrame);
        }
        return 0;
    }

    recordingtest::RecordingTestEngine& m_engine;
    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = { nullptr, nullptr };
    std::atomic<bool> m_stampWanted { false };
    std::atomic<std::uint64_t> m_engineFrame { 0 };
    std::atomic<std::uint64_t> m_lastCycleFrame { 0 };
    std::atomic<bool> m_serverGone { false };
};

} // namespace

// One server for the program: the audio layer stays connected to the first server it met.
class RecordingJack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<testsupport::JackTestServer>(4);
        s_ready = s_server->WaitUntilReady();
        setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override
    {
        if (!s_ready)
            GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    }

    static inline std::unique_ptr<testsupport::JackTestServer> s_server;
    static inline bool s_ready = false;
};

TEST_F(RecordingJack, TheRecordingHoldsTheSourceFromTheFrameTheLatencySays)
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
    recorder->prepareForRecording(new zeltrix::CURL((folder / "take.aiff").string()), 20.0f);
    ASSERT_EQ(recorder->latencyFrames(), 882 + 1280);
    recorder->startLiveRecord();
    // Nothing is posted while the engine renders nothing; then it renders, from one cycle on.
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine->transportQuestions.load() > 20; }));
    source.stampEngineAtNextCycle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return source.engineFrame() != 0; }));
    const std::uint64_t firstFrame = source.engineFrame() + std::uint64_t(recorder->latencyFrames());
    ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->isMonitorPrimed(); }));
    // A second of signal after the first recorded frame, and a few cycles for the recording to follow.
    ASSERT_TRUE(testsupport::waitUntil([&] { return source.lastCycleFrame() > firstFrame + 44100 + 4 * 256; }));
    recorder->stopLiveRecord();
    recorder->disarm();
    recorder = nullptr;
    EXPECT_TRUE(raised.all().empty());

    const recordingtest::RecordedFile file = recordingtest::readRecordedFile(folder / "take.aiff");
    ASSERT_EQ(file.channels, 2);
    EXPECT_EQ(file.rate, 44100);
    // Cycles a loaded server loses are missing from it (counted below).
    ASSERT_GT(file.frames(), 44100u * 9 / 10);
    // Each recorded frame says which frame of the signal it is.
    std::uint64_t inverse = 1;
    for (int step = 0; step < 6; ++step)
        inverse = inverse * (2 - kSignalFactor * inverse) % kSignalPeriod;
    auto signalFrame = [&](int sample) { return (std::uint64_t(sample / 256 + (1 << 19)) * inverse) % kSignalPeriod; };
    // The first frame recorded is the one the latency says, to the frame (a first cycle lost on
    // a loaded machine is silence in its place).
    std::size_t firstHeard = 0;
    while (firstHeard + 1 < file.frames() && file.samples[2 * firstHeard] == 0)
        ++firstHeard;
    EXPECT_EQ(signalFrame(file.samples[2 * firstHeard]), (firstFrame + firstHeard) % kSignalPeriod);
    // Every frame is the signal's (left and right of one frame, whole 24-bit samples), one frame
    // after the other. A loaded server without real-time scheduling may drop a cycle or let the
    // source miss one: a cycle the recorder missed is silence in its place, so the signal goes on
    // from the frame that belongs there; a cycle the source missed goes on from another frame,
    // but only where a cycle begins. The engine's cycle starts a server cycle: the recording
    // starts latency mod 256 frames into one.
    const std::size_t firstBoundary = (256 - std::size_t(firstFrame - source.engineFrame()) % 256) % 256;
    std::size_t wrong = 0;
    std::size_t breaks = 0;
    std::size_t breaksInsideCycles = 0;
    std::size_t silentFrames = 0;
    std::size_t lastIndex = 0;
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const int left = file.samples[2 * i];
        if (file.samples[2 * i + 1] != -left || left % 256 != 0)
            ++wrong;
        if (left == 0) {
            ++silentFrames;
            continue;
        }
        if (i > 0
            && signalFrame(left) != (signalFrame(file.samples[2 * lastIndex]) + (i - lastIndex)) % kSignalPeriod) {
            ++breaks;
            if ((i + 256 - firstBoundary) % 256 != 0)
                ++breaksInsideCycles;
        }
        lastIndex = i;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(breaksInsideCycles, 0u) << "the recording left the signal inside a cycle";
    EXPECT_LE(silentFrames / 256, file.frames() / 256 / 10) << "more cycles lost than a loaded server loses";
    EXPECT_LE(breaks, file.frames() / 256 / 10) << "more cycles lost than a loaded server loses";
}

namespace {

class JackTakeEngineManager : public loop::IEngineManager {
public:
    zeltrix::CSharedObjectRef<recordingtest::RecordingTestEngine> engine = new recordingtest::RecordingTestEngine;
    loop::IEngineRef newEngine() override { return loop::IEngineRef(engine.getPtr()); }
    void deleteEngine(loop::IEngineRef) override { }
    void deleteAllEngines() override { }
};

// The source's device in the server's catalogue, once both its ports are there.
std::uint32_t waitForSourceDevice()
{
    foundation::Ref<RecordingManager> catalogue(new RecordingManager);
    std::uint32_t device = RecordingManager::kNoDevice;
    testsupport::waitUntil([&] {
        AudioHardware::Shared().DeliverEvents();
        device = catalogue->deviceIDForName("source", true);
        return device != RecordingManager::kNoDevice
            && catalogue->propertiesForDeviceID(device, true)
                   .valueForKey(RecordingDeviceChannelsPerFrameKey)
                   .uint32Value()
            == 2;
    });
    return device;
}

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

TEST_F(RecordingJack, TakesRecordedOverTheLoopArePreviewedAndSavedAsTaggedLoopFiles)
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
        ASSERT_TRUE(testsupport::waitUntil([&] { return engine.transportQuestions.load() > 20; }));
        source.stampEngineAtNextCycle();
        ASSERT_TRUE(testsupport::waitUntil([&] { return source.engineFrame() != 0; }));
        const std::uint64_t transportFrame = source.engineFrame();
        double seconds = 0.0;
        while (seconds < 1.3) {
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return source.lastCycleFrame() > transportFrame + seconds * 44100.0; }));
            const double now = double(source.lastCycleFrame() - transportFrame) / 44100.0;
            window.playhead = now * 2.0;
            clock.advance(now - seconds);
            seconds = now;
        }
        EXPECT_FALSE(presenter.toggleRecordPlay());
        for (const std::string& alert : window.alerts)
            ADD_FAILURE() << alert;

        // Three takes: two whole passes and the rest of the recording.
        AudioSource* recorded = presenter.recordingManager()->recordedSource();
        ASSERT_TRUE(recorded);
        const auto recordingPath = folder / "Jam Recording 1.aiff";
        const recordingtest::RecordedFile file = recordingtest::readRecordedFile(recordingPath);
        ASSERT_EQ(file.frames(), recorded->lengthInFrames());
        EXPECT_NEAR(double(file.frames()) / 44100.0, seconds, 0.1)
            << "the recording lasted as long as the timeline counted";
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
                std::chrono::seconds(60)));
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

struct AlertsView final : RecordingWindowView {
    std::vector<std::string> alerts;
    void beep() override { }
    void showAlert(const std::string& text) override { alerts.push_back(text); }
    void refresh() override { }
};

} // namespace

// The last of the suite, since it ends the server: the server ending under a recording stops
// it; what came before stays a whole file of the source's signal, and one alert says the server
// stopped, what was kept and what to do.
TEST_F(RecordingJack, TheServerEndingUnderARecordingKeepsWhatCameBeforeAndSaysSoOnce)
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
    document.songConfiguration = configuration.get();
    song->setDocument(&document);
    foundation::MainThread::pumped().pump();
    auto hostRoute = foundation::ApplicationEventQueue::applicationQueue().addHandler(
        [](const foundation::ApplicationEvent& event) { RecordingErrorEvent::postNotificationForEvent(event); });

    testsupport::TemporaryDirectory folder;
    ui::ManualTimerScheduler clock;
    AlertsView view;
    {
        SingleTakePresenter presenter(song.get(), folder.path().string(), view, nullptr, nullptr, nullptr);
        presenter.setup();
        presenter.setInput(sourceDevice, 1);
        presenter.setName("Live");
        ASSERT_TRUE(presenter.toggleRecordStop(true));
        source.stampEngineAtNextCycle();
        ASSERT_TRUE(testsupport::waitUntil([&] { return source.engineFrame() != 0; }));
        const std::uint64_t firstFrame
            = source.engineFrame() + std::uint64_t(presenter.recordingManager()->recordManager()->latencyFrames());
        ASSERT_TRUE(testsupport::waitUntil([&] { return source.lastCycleFrame() > firstFrame + 44100; }));

        s_server.reset();
        for (int turn = 0; turn < 400 && (presenter.isRecording() || view.alerts.empty()); ++turn) {
            AudioHardware::Shared().DeliverEvents();
            foundation::MainThread::pumped().runUntil([] { return false; }, std::chrono::milliseconds(20));
            clock.advance(0.05);
        }
        for (int turn = 0; turn < 20; ++turn) {
            AudioHardware::Shared().DeliverEvents();
            foundation::MainThread::pumped().runUntil([] { return false; }, std::chrono::milliseconds(20));
            clock.advance(0.1);
        }
        EXPECT_FALSE(presenter.isRecording());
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
    // Whole 24-bit samples of the signal, the right channel the left's negative but in a cycle the
    // source was late for on a loaded machine (see TornCycles.h).
    std::size_t fractional = 0;
    for (std::size_t i = 0; i < file.frames(); ++i)
        if (file.samples[2 * i] % 256 != 0)
            ++fractional;
    EXPECT_EQ(fractional, 0u);
    const testsupport::DisagreeingRuns torn = testsupport::disagreeingRuns(
        file.frames(), [&](std::size_t i) { return file.samples[2 * i + 1] != -file.samples[2 * i]; });
    EXPECT_LE(torn.longest, 256u) << "channels that disagree for longer than a cycle";
    EXPECT_LE(torn.runs, file.frames() / 256 / 10) << "more cycles lost than a loaded server loses";
    EXPECT_FALSE(recordingtest::aiffChunk(folder / "Live.aiff", "PLbt").empty()) << "tagged";
    hostRoute.remove();
    foundation::MainThread::pumped().pump();
    configuration->releaseCurrentModel();
    song->setDocument(nullptr);
    LoopHostApplication::setShared(nullptr);
}
