// A real recording through a JACK server with its dummy driver: a source client of the test
// plays a known signal, the record manager records it from the source's device (heard on the
// server's own device through the ring), and the file holds the signal from exactly the frame
// the latency says: the engine's cycle (stamped by the source, in the same server cycle) plus
// the latency, with nothing dropped before.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <jack/jack.h>

#include "Audio/AudioHardware.h"
#include "Foundation/HostTime.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "Verdanel/Recording/CRecordManager.h"
#include "Verdanel/Recording/RecordingManager.h"
#include "Verdanel/Tests/RecordingTestEngine.h"
#include "Verdanel/Tests/RecordingTestSupport.h"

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
        if (jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~SignalSource()
    {
        if (m_client)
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
};

} // namespace

TEST(RecordingJack, TheRecordingHoldsTheSourceFromTheFrameTheLatencySays)
{
    testsupport::JackTestServer server(4);
    if (!server.WaitUntilReady())
        GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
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
    // The first frame recorded is the one the latency says, to the frame.
    EXPECT_EQ(signalFrame(file.samples[0]), firstFrame % kSignalPeriod);
    // Every frame is the signal's (left and right of one frame, whole 24-bit samples), one frame
    // after the other. A loaded server without real-time scheduling may drop a cycle or let the
    // source miss one: the signal then goes on from another frame, but only where a cycle begins.
    // The engine's cycle starts a server cycle: the recording starts latency mod 256 frames into one.
    const std::size_t firstBoundary = (256 - std::size_t(firstFrame - source.engineFrame()) % 256) % 256;
    std::size_t wrong = 0;
    std::size_t breaks = 0;
    std::size_t breaksInsideCycles = 0;
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const int left = file.samples[2 * i];
        if (file.samples[2 * i + 1] != -left || left % 256 != 0)
            ++wrong;
        if (i > 0 && signalFrame(left) != (signalFrame(file.samples[2 * i - 2]) + 1) % kSignalPeriod) {
            ++breaks;
            if ((i + 256 - firstBoundary) % 256 != 0)
                ++breaksInsideCycles;
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(breaksInsideCycles, 0u) << "the recording left the signal inside a cycle";
    EXPECT_LE(breaks, file.frames() / 256 / 10) << "more cycles lost than a loaded server loses";
}
