// The song plays in real time through a JACK server with its dummy driver,
// started by the test; a client of our own hears it arrive at the server,
// together with what our MIDI sync source sends while it plays or exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "MIDI/Tests/JackMIDIPeer.h"
#include "Middleman/Configuration.h"
#include "Middleman/ExportManager.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Tests/RealTimePlayback.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"

namespace middlemantest {
namespace {

using namespace std::chrono_literals;

TEST(RealTimePlayback, SongPlaysThroughJackWithoutOverloadsAndEverySectionInPlace)
{
    testsupport::JackTestServer server;
    if (!server.WaitUntilReady())
        GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);

    PlaybackSong song;
    song.addStreamedBed(44100.0);
    song.loopWholePattern();
    // From the first burst on: the first pass, less the little lost while connecting.
    testsupport::JackCapture capture("middlemancapture", 44100 * 3, 0.01f);
    const RealTimeResult result
        = playInRealTime(song, 4.5, [&] { EXPECT_TRUE(capture.Connect("Tessaryn:outport 0")); });
    // The server runs at 44.1 kHz: the engine mixes at that rate and converts the 48 kHz files.
    EXPECT_EQ(result.rate, 44100.0);
    expectNoOverloads(result);
    // Within the resampling's few frames, unless a starved sequencer thread made a cue miss its cycle (256 frames).
    expectOnsetsInPlace(song, result, 12.0, 256.0);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (capture.Count() < 44100 * 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(PlaybackSong::onsets(capture.Samples()).size(), 5u) << "the bursts reached the server";
}

// A program of the server that hears our sound and our sync source together, each message and each
// burst's start at its frame on the server's count of frames.
class SyncListener {
public:
    static constexpr std::size_t kCapacity = 1 << 16;
    struct Heard {
        std::uint64_t frame;
        std::uint8_t status; // 0 for the start of a burst of sound
    };

    SyncListener()
    {
        jack_status_t status;
        m_client = jack_client_open("synclistener", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_midi = jack_port_register(m_client, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        m_audio = jack_port_register(m_client, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &SyncListener::process, this);
        jack_activate(m_client);
    }
    ~SyncListener()
    {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    bool connect(const std::string& from, const char* to) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_client && std::chrono::steady_clock::now() < deadline) {
            if (jack_connect(m_client, from.c_str(), (std::string("synclistener:") + to).c_str()) == 0)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::vector<Heard> heard() const
    {
        return { m_heard.begin(), m_heard.begin() + std::ptrdiff_t(m_count.load(std::memory_order_acquire)) };
    }
    double rate() const { return m_client ? double(jack_get_sample_rate(m_client)) : 0.0; }
    std::size_t bursts() const { return m_bursts.load(std::memory_order_acquire); }
    // Cycles the busy server ran without us.
    std::size_t missedCycles() const { return m_missed.load(std::memory_order_acquire); }
    // The frames of the cycles the listener missed, each as [first, end).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps() const
    {
        const std::size_t n = std::min(m_missed.load(std::memory_order_acquire), kGapCapacity);
        return { m_gaps.begin(), m_gaps.begin() + std::ptrdiff_t(n) };
    }

private:
    static int process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<SyncListener*>(context);
        const jack_nframes_t first = jack_last_frame_time(self->m_client);
        if (self->m_frames != 0 && first != self->m_next) {
            // What sounded or was sent in the missed frames never reaches us: the audio after the gap
            // may be the middle of a burst, not its start.
            const std::size_t missed = self->m_missed.load(std::memory_order_relaxed);
            if (missed < kGapCapacity)
                self->m_gaps[missed] = { self->m_next, first };
            self->m_missed.store(missed + 1, std::memory_order_release);
            self->m_quiet = 0;
        }
        self->m_frames = first;
        self->m_next = first + frames;
        std::size_t count = self->m_count.load(std::memory_order_relaxed);
        const auto add = [&](jack_nframes_t offset, std::uint8_t status) {
            if (count < kCapacity)
                self->m_heard[count++] = { std::uint64_t(first) + offset, status };
        };
        void* midi = jack_port_get_buffer(self->m_midi, frames);
        const std::uint32_t events = jack_midi_get_event_count(midi);
        for (std::uint32_t e = 0; e < events; ++e) {
            jack_midi_event_t message;
            if (jack_midi_event_get(&message, midi, e) == 0 && message.size > 0)
                add(message.time, message.buffer[0]);
        }
        // A burst starts with its first loud sample after silence.
        const auto* audio = static_cast<const float*>(jack_port_get_buffer(self->m_audio, frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            if (std::abs(audio[f]) < 0.001f) {
                ++self->m_quiet;
                continue;
            }
            if (self->m_quiet > 200 && std::abs(audio[f]) > 0.02f) {
                add(f, 0);
                self->m_bursts.fetch_add(1, std::memory_order_release);
            }
            self->m_quiet = 0;
        }
        self->m_count.store(count, std::memory_order_release);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_midi = nullptr;
    jack_port_t* m_audio = nullptr;
    std::array<Heard, kCapacity> m_heard {};
    std::atomic<std::size_t> m_count { 0 };
    std::atomic<std::size_t> m_bursts { 0 };
    std::atomic<std::size_t> m_missed { 0 };
    static constexpr std::size_t kGapCapacity = 1 << 12;
    std::array<std::pair<std::uint64_t, std::uint64_t>, kGapCapacity> m_gaps {};
    jack_nframes_t m_frames = 0, m_next = 0;
    std::uint64_t m_quiet = 0;
};

// The Middleman over the test's JACK server, MIDI included, sending clock and time code through our sync source.
class JackSession {
public:
    JackSession()
    {
        setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
        setenv("TESSARYN_MIDI_BACKEND", "jack", 1);
        setenv("XDG_CONFIG_HOME", m_preferences.path().c_str(), 1);
        LoopPreferences::setInt(1, LoopClockIntTransmit);
        LoopPreferences::setInt(1, LoopMTCIntTransmit);
        LoopPreferences::setInt(30, LoopMTCFrameRate);
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
    }
    ~JackSession()
    {
        foundation::HostServices::clear();
        configuration = nullptr;
        middleMan = nullptr;
        foundation::MainThread::pumped().pump();
    }

    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;

private:
    testsupport::TemporaryDirectory m_preferences;
};

const std::string kOurSyncSource = "Tessaryn MIDI Client:Tessaryn Sync Source";

TEST(RealTimeSync, ClockAndTimeCodeStayWithTheSoundForAMinuteOnABusyServer)
{
    testsupport::JackTestServer server;
    if (!server.WaitUntilReady())
        GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    JackSession session;
    PlaybackSong song;
    song.makeSteady(120.0f);
    song.loopWholePattern();
    session.configuration->setCurrentModel(song.model.get());
    SyncListener listener;
    ASSERT_TRUE(listener.connect(kOurSyncSource, "midi"));

    session.configuration->setPlayheadLocation(0.0);
    session.configuration->startTransport();
    ASSERT_TRUE(listener.connect("Tessaryn:outport 0", "audio"));
    // A minute of the song (a busy dummy server plays it slower than the wall clock runs), within three.
    constexpr std::size_t kMinuteOfBursts = 240;
    // The listener posts nothing to the main thread: look at its count every few milliseconds.
    const auto enough = [&] { return listener.bursts() >= kMinuteOfBursts + 8; };
    for (const auto deadline = std::chrono::steady_clock::now() + 180s;
         !enough() && std::chrono::steady_clock::now() < deadline;)
        foundation::MainThread::pumped().runUntil(enough, 20ms);
    session.configuration->stopTransport();

    // Every half beat a burst starts, and with it a clock (each 1/24 beat) and a quarter frame (each
    // 1/120 s, but where the full frame that restarts the time code at the loop's start stands in).
    const double rate = listener.rate();
    const double millisecond = rate / 1000.0;
    std::vector<std::uint64_t> bursts, clocks, quarterFrames, fullFrames;
    for (const SyncListener::Heard& h : listener.heard()) {
        auto& kind = h.status == 0 ? bursts : h.status == 0xF8 ? clocks : h.status == 0xF1 ? quarterFrames : fullFrames;
        if (h.status == 0 || h.status == 0xF8 || h.status == 0xF1 || h.status == 0xF0)
            kind.push_back(h.frame);
    }
    ASSERT_GE(bursts.size(), kMinuteOfBursts) << "a minute of bursts reached the listener";
    const auto nearest = [](const std::vector<std::uint64_t>& frames, std::uint64_t burst) {
        const auto after = std::lower_bound(frames.begin(), frames.end(), burst);
        double best = 1e12;
        if (after != frames.end())
            best = double(*after) - double(burst);
        if (after != frames.begin() && double(burst) - double(*(after - 1)) < std::abs(best))
            best = double(*(after - 1)) - double(burst);
        return best;
    };
    // A burst whose clock or quarter frame may have fallen into a cycle the listener missed says
    // nothing about our timing.
    const auto gaps = listener.gaps();
    const auto nearGap = [&](std::uint64_t burst) {
        const double reach = 2 * millisecond + 1024;
        return std::any_of(gaps.begin(), gaps.end(), [&](const auto& gap) {
            return double(burst) + reach > double(gap.first) && double(burst) < double(gap.second) + reach;
        });
    };
    std::size_t measured = 0, clocksOn = 0, timeCodes = 0, timeCodesOn = 0, skipped = 0;
    double worstClock = 0, worstTimeCode = 0;
    for (std::uint64_t burst : bursts) {
        if (double(burst) < double(bursts.front()) + 2 * rate)
            continue; // the start, while the listener connects
        if (nearGap(burst)) {
            ++skipped;
            continue;
        }
        ++measured;
        const double clock = std::abs(nearest(clocks, burst));
        clocksOn += clock <= millisecond;
        worstClock = std::max(worstClock, clock);
        if (std::abs(nearest(fullFrames, burst)) > 10 * millisecond) {
            const double timeCode = std::abs(nearest(quarterFrames, burst));
            ++timeCodes;
            timeCodesOn += timeCode <= millisecond;
            worstTimeCode = std::max(worstTimeCode, timeCode);
        }
    }
    // Within a millisecond, save for a rare half beat where the busy server ran our sound's and our
    // MIDI's clients out of step (one of them missed its cycle).
    const std::string missed = std::to_string(listener.missedCycles()) + " cycles the server ran without the listener, "
        + std::to_string(skipped) + " bursts beside them left out";
    ASSERT_GE(measured, kMinuteOfBursts / 2) << missed;
    EXPECT_GE(double(clocksOn), 0.95 * double(measured))
        << clocksOn << " of " << measured << " clocks with their burst; the worst " << worstClock << " frames off; "
        << missed;
    EXPECT_GE(double(timeCodesOn), 0.95 * double(timeCodes))
        << timeCodesOn << " of " << timeCodes << " quarter frames with their burst; the worst " << worstTimeCode
        << " frames off; " << missed;
}

TEST(RealTimeSync, AnExportSendsNothingToMIDIPorts)
{
    testsupport::JackTestServer server;
    if (!server.WaitUntilReady())
        GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    JackSession session;
    PlaybackSong song;
    miditest::JackMIDIPeer probe("exportlistener");
    ASSERT_TRUE(probe.connect(probe.findPort(kOurSyncSource + "$"), probe.portName("in")));
    // A locate goes out as a song position and a full frame: the listener hears our source.
    session.configuration->setCurrentModel(song.model.get());
    session.configuration->setPlayheadLocation(2.0);
    ASSERT_GE(probe.heard(2).size(), 2u);
    const std::size_t before = probe.heard().size();

    testsupport::TemporaryDirectory folder;
    ExportManager* exporter = session.configuration->exportManager();
    ASSERT_EQ(exporter->doMixedExportTo(
                  folder / "mix.aif", song.model.get(), 0.0, PlaybackSong::kPatternBeats, 16, false, ExportTagData {}),
        0);
    // Anything the export sent comes before the next locate's song position.
    session.configuration->setPlayheadLocation(4.0);
    std::vector<miditest::JackMIDIPeer::Event> heard = probe.heard(before + 2);
    heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(before));
    ASSERT_FALSE(heard.empty());
    for (const auto& event : heard)
        EXPECT_TRUE(event.status == 0xF2 || event.status == 0xF0)
            << "the export sent " << std::hex << int(event.status);
}

} // namespace
} // namespace middlemantest
