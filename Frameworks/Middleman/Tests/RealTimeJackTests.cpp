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
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>

#include "Audio/Devices/JackClientStart.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "MIDI/Tests/JackMIDIPeer.h"
#include "Middleman/Configuration.h"
#include "Middleman/ExportManager.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddlemanThread.h"
#include "Middleman/MiddlemanTimer.h"
#include "Middleman/Tests/RealTimePlayback.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/BuildKind.h"
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"

namespace middlemantest {
namespace {

using namespace std::chrono_literals;

TEST(RealTimePlayback, SongPlaysThroughJackWithoutOverloadsAndEverySectionInPlace)
{
    testsupport::JackTestServer server;
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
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

    testsupport::waitUntil([&] { return capture.Count() >= 44100 * 3; });
    EXPECT_GT(PlaybackSong::onsets(capture.Samples()).size(), 5u) << "the bursts reached the server";
}

// How far beyond the sound a tick of the sequencer hands over the sync messages, at the least, in
// seconds: half a beat at the songs' fastest tempo (150 BPM), less the lead of a loop wrap's
// messages and a margin.
constexpr double kSequencerLead = 0.15;

// A program of the server that hears our sound and our sync source together, each message and each
// burst's start at its frame on the server's count of frames.
class SyncListener {
public:
    static constexpr std::size_t kCapacity = 1 << 16;
    struct Heard {
        std::uint64_t frame;
        std::uint8_t status; // 0 for the start of a burst of sound
        // A short message's first data byte; a full frame's hours, minutes, seconds and frames bytes.
        std::uint32_t data;
    };

    SyncListener()
    {
        // Started again where a loaded machine ran a thread libjack started for it too late.
        m_client = StartJackClient(
            "synclistener", JackNoStartServer, miditest::JackMIDIPeer::kStartAttempts,
            [this](jack_client_t* client, std::string*) {
                m_midi = jack_port_register(client, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
                m_audio = jack_port_register(client, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
                jack_set_process_callback(client, &SyncListener::process, this);
                return m_midi && m_audio;
            },
            &m_why);
    }
    ~SyncListener()
    {
        if (m_client) {
            jack_deactivate(m_client);
            jack_client_close(m_client);
        }
    }
    // Its client is active; else why() says why not.
    bool ok() const { return m_client != nullptr; }
    const std::string& why() const { return m_why; }
    bool connect(const std::string& from, const char* to) const
    {
        const std::string port = m_client ? std::string(jack_get_client_name(m_client)) + ":" + to : std::string();
        return m_client
            && testsupport::waitUntil([&] { return jack_connect(m_client, from.c_str(), port.c_str()) == 0; });
    }
    // The frame after the last cycle the listener ran.
    std::uint64_t end() const { return m_end.load(std::memory_order_acquire); }
    std::vector<Heard> heard() const
    {
        return { m_heard.begin(), m_heard.begin() + std::ptrdiff_t(m_count.load(std::memory_order_acquire)) };
    }
    double rate() const { return m_client ? double(jack_get_sample_rate(m_client)) : 0.0; }
    double period() const { return m_client ? double(jack_get_buffer_size(m_client)) : 0.0; }
    std::size_t bursts() const { return m_bursts.load(std::memory_order_acquire); }
    // Messages and bursts recorded: what comes once the record is full is counted but not recorded.
    std::size_t recorded() const { return m_count.load(std::memory_order_acquire); }
    // The frame after the last one with any sound in it.
    std::uint64_t soundEnd() const { return m_soundEnd.load(std::memory_order_acquire); }
    // Ports connected to its audio input.
    int audioConnections() const { return m_client ? jack_port_connected(m_audio) : 0; }
    // Cycles the busy server ran without us.
    std::size_t missedCycles() const { return m_missed.load(std::memory_order_acquire); }
    // Holds each of the server's cycles (the server waits for every client) until the sequencer's ticks
    // have handed over the sync messages of the next: a tick hands over what falls due within `lead`
    // frames of where it found the sound, and a loaded machine may run the sequencer's thread so late
    // that the sound would get past that, and the messages go out late however right the sound's clock
    // is. So the sound waits for a late sequencer. Null: no holding.
    void paceBy(const MiddlemanTimer* timer, jack_nframes_t lead)
    {
        m_lead.store(lead, std::memory_order_relaxed);
        m_pacer.store(timer, std::memory_order_release);
    }
    // Cycles held.
    std::size_t heldCycles() const { return m_held.load(std::memory_order_acquire); }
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
        self->m_end.store(std::uint64_t(first) + frames, std::memory_order_release);
        std::size_t count = self->m_count.load(std::memory_order_relaxed);
        const auto add = [&](jack_nframes_t offset, std::uint8_t status, std::uint32_t data) {
            if (count < kCapacity)
                self->m_heard[count++] = { std::uint64_t(first) + offset, status, data };
        };
        void* midi = jack_port_get_buffer(self->m_midi, frames);
        const std::uint32_t events = jack_midi_get_event_count(midi);
        for (std::uint32_t e = 0; e < events; ++e) {
            jack_midi_event_t message;
            if (jack_midi_event_get(&message, midi, e) != 0 || message.size == 0)
                continue;
            const std::uint8_t* bytes = message.buffer;
            std::uint32_t data = message.size > 1 ? bytes[1] : 0;
            if (message.size == 10 && bytes[0] == 0xF0)
                data = std::uint32_t(bytes[5]) << 24 | std::uint32_t(bytes[6]) << 16 | std::uint32_t(bytes[7]) << 8
                    | bytes[8];
            add(message.time, bytes[0], data);
        }
        // A burst starts with its first loud sample after silence.
        const auto* audio = static_cast<const float*>(jack_port_get_buffer(self->m_audio, frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            if (std::abs(audio[f]) > 1e-4f)
                self->m_soundEnd.store(std::uint64_t(first) + f + 1, std::memory_order_release);
            if (std::abs(audio[f]) < 0.001f) {
                ++self->m_quiet;
                continue;
            }
            if (self->m_quiet > 200 && std::abs(audio[f]) > 0.02f) {
                add(f, 0, 0);
                self->m_bursts.fetch_add(1, std::memory_order_release);
            }
            self->m_quiet = 0;
        }
        self->m_count.store(count, std::memory_order_release);
        if (const MiddlemanTimer* timer = self->m_pacer.load(std::memory_order_acquire))
            self->pace(*timer, first, frames);
        else
            self->m_pacing = false;
        return 0;
    }

    void pace(const MiddlemanTimer& timer, jack_nframes_t first, jack_nframes_t frames)
    {
        // A tick counted begun since the last look began after it, when the sound had got at least to
        // the frame of the cycle looked in (the engine's client runs before ours); what it hands over
        // reaches `lead` beyond that. The ticks run one after another: one begun means the one before ended.
        if (!m_pacing) {
            m_pacing = true;
            m_seenBegun = timer.tickCount();
            m_tracked = 0;
            m_handedOverTo = 0;
            m_lookedAt = first;
        }
        const std::uint64_t lead = m_lead.load(std::memory_order_relaxed);
        const std::uint64_t needed = std::uint64_t(first) + 2 * frames;
        const auto giveUp = std::chrono::steady_clock::now() + 2s;
        for (bool held = false;; held = true) {
            const std::uint64_t ended = timer.ticksEnded(), begun = timer.tickCount();
            if (m_tracked != 0 && (ended >= m_tracked || begun > m_tracked)) {
                m_handedOverTo = std::max(m_handedOverTo, m_trackedFrame + lead);
                m_tracked = 0;
            }
            if (begun > m_seenBegun) {
                m_seenBegun = begun;
                m_tracked = begun;
                m_trackedFrame = m_lookedAt;
            }
            m_lookedAt = first;
            if (m_handedOverTo >= needed || std::chrono::steady_clock::now() > giveUp) {
                if (held)
                    m_held.fetch_add(1, std::memory_order_release);
                return;
            }
            std::this_thread::sleep_for(200us);
        }
    }

    jack_client_t* m_client = nullptr;
    std::string m_why;
    jack_port_t* m_midi = nullptr;
    jack_port_t* m_audio = nullptr;
    std::array<Heard, kCapacity> m_heard {};
    std::atomic<std::size_t> m_count { 0 };
    std::atomic<std::size_t> m_bursts { 0 };
    std::atomic<std::uint64_t> m_soundEnd { 0 };
    std::atomic<std::size_t> m_missed { 0 };
    std::atomic<std::uint64_t> m_end { 0 };
    static constexpr std::size_t kGapCapacity = 1 << 12;
    std::array<std::pair<std::uint64_t, std::uint64_t>, kGapCapacity> m_gaps {};
    jack_nframes_t m_frames = 0, m_next = 0;
    std::uint64_t m_quiet = 0;
    std::atomic<const MiddlemanTimer*> m_pacer { nullptr };
    std::atomic<jack_nframes_t> m_lead { 0 };
    std::atomic<std::size_t> m_held { 0 };
    // The process thread's: the last tick seen begun, the one waited on to end and the frame the sound
    // had reached before it began, the frame of the last look, and how far what was handed over reaches.
    bool m_pacing = false;
    std::uint64_t m_seenBegun = 0, m_tracked = 0, m_trackedFrame = 0, m_lookedAt = 0, m_handedOverTo = 0;
};

// However loaded the machine, the listener runs a cycle within seconds and the song a burst within half a
// minute: a run in which they do not cannot be judged, and says where it stood at once instead of waiting
// for minutes, naming what did not come: the listener's cycles, the sound at its input, the engine's
// buffers, the transport, the sequencer's ticks. Empty while both go on.
class ListenerProgress {
public:
    ListenerProgress(const SyncListener& listener, const MiddlemanTimer& ticks, Configuration& configuration)
        : m_listener(listener)
        , m_ticks(ticks)
        , m_configuration(configuration)
    {
    }

    std::string stuck(bool bursts = true)
    {
        const auto now = std::chrono::steady_clock::now();
        if (const std::uint64_t frame = m_listener.end(); frame != m_frame) {
            m_frame = frame;
            m_frameSince = now;
        }
        if (const std::size_t bursts = m_listener.bursts(); bursts != m_bursts) {
            m_bursts = bursts;
            m_burstSince = now;
        }
        if (now - m_frameSince > 10s)
            return "the listener ran no cycle for 10 s: " + standing();
        if (bursts && now - m_burstSince > 30s)
            return "the song sounded no burst for 30 s: " + standing();
        return {};
    }
    // Where the run stood, for a run that cannot be judged.
    std::string standing() const
    {
        std::string text = "the listener's cycles reached frame " + std::to_string(m_listener.end()) + "; "
            + std::to_string(m_listener.bursts()) + " bursts and " + std::to_string(m_listener.recorded())
            + " messages and bursts recorded (of room for " + std::to_string(SyncListener::kCapacity) + "), ";
        text += m_listener.soundEnd() > 0 ? "sound up to frame " + std::to_string(m_listener.soundEnd())
                                          : std::string("no sound at all");
        text += " at its audio input, which " + std::to_string(m_listener.audioConnections()) + " ports fed; ";
        text += m_configuration.playingTimeline() ? "the transport playing, " : "the transport stopped, ";
        const loop::IEngineRef engine = m_configuration.getEngine();
        const loop::IEngine::RenderedBuffer buffer
            = engine ? engine->getRenderedBuffer() : loop::IEngine::RenderedBuffer {};
        text += !engine    ? "no engine; "
            : buffer.known ? "the engine's last buffer at frame " + std::to_string(buffer.cycleFrame) + " ("
                + std::to_string(buffer.seconds) + " s into the song); "
                           : "the engine rendered no buffer yet; ";
        return text + std::to_string(m_listener.heldCycles()) + " cycles held for the sequencer, "
            + std::to_string(m_listener.missedCycles()) + " missed; the sequencer's ticks "
            + std::to_string(m_ticks.tickCount()) + " begun and " + std::to_string(m_ticks.ticksEnded()) + " ended";
    }

private:
    const SyncListener& m_listener;
    const MiddlemanTimer& m_ticks;
    Configuration& m_configuration;
    std::uint64_t m_frame = 0;
    std::size_t m_bursts = 0;
    std::chrono::steady_clock::time_point m_frameSince = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_burstSince = m_frameSince;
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

// Timed within a millisecond: a sanitizer's checks slow the MIDI client against the audio server by
// milliseconds, which the measurement would take as ours.
TEST(RealTimeSync, TESSARYN_TIMED_TEST(ClockAndTimeCodeStayWithTheSoundForAMinute))
{
    // Every client runs in every cycle, however loaded the machine: the clock and time code are judged
    // against the sound, not against cycles the machine took from one client and not the other.
    testsupport::JackTestServer server(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    JackSession session;
    PlaybackSong song;
    song.makeSteady(120.0f);
    song.loopWholePattern();
    session.configuration->setCurrentModel(song.model.get());
    SyncListener listener;
    ASSERT_TRUE(listener.ok()) << listener.why();
    ASSERT_TRUE(listener.connect(kOurSyncSource, "midi"));

    session.configuration->setPlayheadLocation(0.0);
    session.configuration->startTransport();
    ASSERT_TRUE(listener.connect("Tessaryn:outport 0", "audio"));
    listener.paceBy(session.middleMan->thread()->timer(), jack_nframes_t(kSequencerLead * listener.rate()));
    // A minute of the song (a busy dummy server plays it slower than the wall clock runs).
    constexpr std::size_t kMinuteOfBursts = 240;
    // The listener posts nothing to the main thread: look at its count every few milliseconds.
    const auto enough = [&] { return listener.bursts() >= kMinuteOfBursts + 8; };
    ListenerProgress progress(listener, *session.middleMan->thread()->timer(), *session.configuration);
    for (const auto deadline = std::chrono::steady_clock::now() + 60s + testsupport::kPatience;
         !enough() && std::chrono::steady_clock::now() < deadline;) {
        const std::string stuck = progress.stuck();
        ASSERT_TRUE(stuck.empty()) << stuck;
        foundation::MainThread::pumped().runUntil(enough, 20ms);
    }
    ASSERT_TRUE(enough()) << "the song sounded too few bursts by the deadline: " << progress.standing();
    ASSERT_LT(listener.recorded(), SyncListener::kCapacity)
        << "the listener's record filled up: " << progress.standing();
    listener.paceBy(nullptr, 0);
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

// Where the sound put each beat, as frames of the listener's count. The bursts are matched in turn to the
// song's section starts (120 BPM, 150 from beat 4, the whole 8-beat pattern looped); between two of them
// the sound plays its own timeline, but a cycle the server ran without our sound's client moves the rest
// of the sound a cycle later, so each burst carries its own offset from the song's timeline.
class SoundTimeline {
public:
    struct Burst {
        double frame;
        double seconds; // on the song's timeline, from the start of the first pass heard
    };

    SoundTimeline(const PlaybackSong& song, double rate, const std::vector<std::uint64_t>& heard)
        : m_rate(rate)
        , m_pass(song.seconds(PlaybackSong::kPatternBeats))
    {
        for (int clock = 0; clock <= kPassClocks; ++clock)
            m_clockSeconds.push_back(song.seconds(clock / 24.0));
        for (double beat : song.burstBeats())
            m_starts.push_back(song.seconds(beat));
        // Each burst is the next section start, a few cycles late at most; where it is not (the first, or
        // one after the sound stalled), the start whose place the next four bursts confirm, the least late
        // first (the first heard may be the middle of one, cut by the connection).
        for (std::size_t i = 0; i < heard.size(); ++i) {
            const double frame = double(heard[i]);
            if (!m_bursts.empty() && follow(frame))
                continue;
            std::vector<double> candidates;
            if (m_bursts.empty())
                candidates = m_starts;
            else
                for (int n = 3 * int(m_starts.size()) - 1; n >= 0; --n) {
                    const Burst& last = m_bursts.back();
                    const double start = startAfter(last.seconds, n);
                    if (frame - (last.frame + (start - last.seconds) * m_rate) >= -kEarly)
                        candidates.push_back(start);
                }
            for (double start : candidates) {
                const std::size_t before = m_bursts.size();
                m_bursts.push_back({ frame, start });
                std::size_t next = i + 1;
                for (; next < heard.size() && next <= i + 4 && follow(double(heard[next])); ++next) { }
                m_bursts.resize(before + 1);
                if (next == i + 5 || next == heard.size())
                    break;
                m_bursts.resize(before);
            }
        }
    }

    const std::vector<Burst>& bursts() const { return m_bursts; }
    double pass() const { return m_pass; }
    // The frames by which the sound lags the song's timeline at the burst before or after a song time.
    double offsetBefore(double seconds) const
    {
        const auto after = std::upper_bound(
            m_bursts.begin(), m_bursts.end(), seconds, [](double s, const Burst& b) { return s < b.seconds; });
        const Burst& burst = after == m_bursts.begin() ? *after : *(after - 1);
        return burst.frame - burst.seconds * m_rate;
    }
    double offsetAfter(double seconds) const
    {
        const auto after = std::upper_bound(
            m_bursts.begin(), m_bursts.end(), seconds, [](double s, const Burst& b) { return s < b.seconds; });
        const Burst& burst = after == m_bursts.end() ? m_bursts.back() : *after;
        return burst.frame - burst.seconds * m_rate;
    }
    // The song time of a frame, reckoned from the burst before it.
    double secondsAt(double frame) const
    {
        const auto after = std::upper_bound(
            m_bursts.begin(), m_bursts.end(), frame, [](double f, const Burst& b) { return f < b.frame; });
        const Burst& burst = after == m_bursts.begin() ? *after : *(after - 1);
        return burst.seconds + (frame - burst.frame) / m_rate;
    }
    // Clock slots (1/24 beat of the timeline) and the song time of each.
    std::int64_t clockSlot(double seconds) const
    {
        const double pass = std::floor(seconds / m_pass);
        const double within = seconds - pass * m_pass;
        const auto after = std::lower_bound(m_clockSeconds.begin(), m_clockSeconds.end(), within);
        std::int64_t index = after - m_clockSeconds.begin();
        if (after == m_clockSeconds.end()
            || (after != m_clockSeconds.begin() && within - *(after - 1) < *after - within))
            --index;
        return std::int64_t(pass) * kPassClocks + index;
    }
    double clockSeconds(std::int64_t slot) const
    {
        const std::int64_t pass = slot >= 0 ? slot / kPassClocks : -((kPassClocks - 1 - slot) / kPassClocks);
        return double(pass) * m_pass + m_clockSeconds[std::size_t(slot - pass * kPassClocks)];
    }
    static constexpr std::int64_t kPassClocks = std::int64_t(PlaybackSong::kPatternBeats) * 24;

private:
    // Takes a burst as the next section start it can be (the sound only ever falls later, by a few cycles
    // at most); false when it is none.
    // The n-th section start after a song time.
    double startAfter(double seconds, int n) const
    {
        const double pass = std::floor(seconds / m_pass + 1e-9);
        for (int k = 0;; ++k) {
            const int index = int(m_starts.size()) + k;
            const double start = (pass + double(index / int(m_starts.size())) - 1) * m_pass
                + m_starts[std::size_t(index) % m_starts.size()];
            if (start > seconds + 1e-9 && n-- == 0)
                return start;
        }
    }
    bool follow(double frame)
    {
        const Burst last = m_bursts.back();
        for (int n = 0; n < 2 * int(m_starts.size()); ++n) {
            const double start = startAfter(last.seconds, n);
            const double late = frame - (last.frame + (start - last.seconds) * m_rate);
            if (late < -kEarly)
                return false;
            if (late <= kLate) {
                m_bursts.push_back({ frame, start });
                return true;
            }
        }
        return false;
    }
    static constexpr double kEarly = 300.0, kLate = 4000.0;

    double m_rate;
    double m_pass;
    std::vector<double> m_clockSeconds, m_starts;
    std::vector<Burst> m_bursts;
};

// Timed within a millisecond: a sanitizer's checks slow the MIDI client against the audio server by
// milliseconds, which the measurement would take as ours.
TEST(RealTimeSync, TESSARYN_TIMED_TEST(ClockAndTimeCodeFollowTheSoundThroughLoopWrapsATempoChangeAndTheStop))
{
    testsupport::JackTestServer server(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    JackSession session;
    SyncListener listener;
    ASSERT_TRUE(listener.ok()) << listener.why();
    ASSERT_TRUE(listener.connect(kOurSyncSource, "midi"));
    const double rate = listener.rate();
    PlaybackSong song;
    // A quiet tone under the bursts shows where the sound stops.
    song.addStreamedBed(rate);
    song.levelRows();
    song.loopWholePattern();
    session.configuration->setCurrentModel(song.model.get());
    session.configuration->setPlayheadLocation(0.0);
    session.configuration->startTransport();
    ASSERT_TRUE(listener.connect("Tessaryn:outport 0", "audio"));
    listener.paceBy(session.middleMan->thread()->timer(), jack_nframes_t(kSequencerLead * listener.rate()));
    // Six passes of 3.6 s (twelve bursts each), stopped within the seventh.
    constexpr std::size_t kBursts = 6 * 12 + 4;
    const auto enough = [&] { return listener.bursts() >= kBursts; };
    // The sequencer's thread is held up twice on purpose, as a loaded machine may hold it, for longer
    // than what it hands over reaches ahead: within the third pass, and just before the fifth begins.
    constexpr std::size_t kStallsAtBurst[] = { 2 * 12 + 6, 4 * 12 - 1 };
    std::size_t stalls = 0;
    ListenerProgress progress(listener, *session.middleMan->thread()->timer(), *session.configuration);
    while (!enough()) {
        const std::string stuck = progress.stuck();
        ASSERT_TRUE(stuck.empty()) << stuck;
        if (stalls < std::size(kStallsAtBurst) && listener.bursts() >= kStallsAtBurst[stalls]) {
            ASSERT_TRUE(session.middleMan->thread()->runLoop()->post([] { std::this_thread::sleep_for(400ms); }));
            ++stalls;
        }
        foundation::MainThread::pumped().runUntil(enough, 20ms);
    }
    ASSERT_LT(listener.recorded(), SyncListener::kCapacity)
        << "the listener's record filled up: " << progress.standing();
    listener.paceBy(nullptr, 0);
    session.configuration->stopTransport();
    // Whatever was stamped for beats after the stop would arrive within a second of the server's frames.
    const std::uint64_t stoppedAt = listener.end();
    const auto pastTheStop = [&] { return listener.end() >= stoppedAt + std::uint64_t(rate); };
    while (!pastTheStop()) {
        const std::string stuck = progress.stuck(false);
        ASSERT_TRUE(stuck.empty()) << "after the stop, " << stuck;
        foundation::MainThread::pumped().runUntil(pastTheStop, 20ms);
    }

    const double millisecond = rate / 1000.0;
    const std::uint64_t soundEnd = listener.soundEnd();
    std::vector<std::uint64_t> bursts;
    std::vector<SyncListener::Heard> clocks, quarterFrames, fullFrames;
    std::uint64_t stop = 0;
    for (const SyncListener::Heard& h : listener.heard()) {
        if (h.status == 0)
            bursts.push_back(h.frame);
        else if (h.status == 0xF8)
            clocks.push_back(h);
        else if (h.status == 0xF1)
            quarterFrames.push_back(h);
        else if (h.status == 0xF0)
            fullFrames.push_back(h);
        else if (h.status == 0xFC)
            stop = h.frame;
    }
    const SoundTimeline sound(song, rate, bursts);
    ASSERT_GE(sound.bursts().size(), kBursts - 12) << "the bursts of the song's passes reached the listener";
    const double first = sound.bursts().front().frame;
    const double endSeconds = sound.secondsAt(double(soundEnd));
    ASSERT_GT(endSeconds, sound.bursts().front().seconds + 5.0);

    // Judged from the first burst matched to the end of the sound, save beside a cycle the listener missed
    // (what it carried never arrived).
    const auto gaps = listener.gaps();
    // A message heard in the cycle after a missed one may carry that cycle's frame count, a cycle out:
    // slots are left out a cycle further from a gap than the messages heard.
    const double period = listener.period();
    // The server runs every client in every cycle, so the listener misses hardly any: one that missed
    // more than one cycle in fifty could not show where our messages went, and says so as a failure.
    ASSERT_LE(double(listener.missedCycles()), 0.02 * double(soundEnd - sound.bursts().front().frame) / period)
        << listener.missedCycles() << " cycles the server ran without the listener";
    const auto besideGap = [&](double frame, double extra) {
        const double reach = 2 * millisecond + 1024 + extra;
        return std::any_of(gaps.begin(), gaps.end(),
            [&](const auto& gap) { return frame + reach > double(gap.first) && frame < double(gap.second) + reach; });
    };
    // The stop drops what was scheduled at once, and goes out at the next cycle: a cycle may pass between.
    const double end = double(std::min(soundEnd, stop)) - period - 3 * millisecond;
    const auto judgedFrame
        = [&](double frame, double extra = 0) { return frame >= first && frame < end && !besideGap(frame, extra); };
    const auto judged = [&](double seconds) {
        return judgedFrame(sound.offsetBefore(seconds) + seconds * rate, listener.period())
            && judgedFrame(sound.offsetAfter(seconds) + seconds * rate, listener.period());
    };
    struct Tally {
        std::size_t judged = 0, on = 0, lost = 0, doubled = 0, unplayed = 0, afterStop = 0;
        double worst = 0;
        std::string where; // the song times of the first slots lost or doubled
    };
    // Each slot judged holds exactly one message, within a millisecond of where the sound put its time
    // (reckoned from the burst before it, or as many of the server's cycles later as the sound fell behind
    // by the next); none comes for a time after the sound stopped, nor after the stop message.
    const auto tally = [&](const std::vector<SyncListener::Heard>& heard, auto slotOf, auto secondsOf,
                           std::map<std::int64_t, std::uint32_t>* data) {
        Tally t;
        std::map<std::int64_t, int> count;
        for (const SyncListener::Heard& h : heard) {
            const double frame = double(h.frame), around = sound.secondsAt(frame);
            std::int64_t slot = 0;
            double error = 1e12;
            // The sound lost its cycles between the two bursts somewhere: it may be any whole number of them
            // behind the first.
            const double before = sound.offsetBefore(around), after = sound.offsetAfter(around);
            const std::int64_t cycles = std::llround((after - before) / period);
            for (std::int64_t c = std::min<std::int64_t>(cycles, 0); c <= std::max<std::int64_t>(cycles, 0); ++c) {
                const double offset = c == cycles ? after : before + double(c) * period;
                const std::int64_t s = slotOf((frame - offset) / rate);
                if (const double e = std::abs(frame - offset - secondsOf(s) * rate); e < error) {
                    error = e;
                    slot = s;
                }
            }
            t.afterStop += stop != 0 && h.frame > stop;
            t.unplayed += secondsOf(slot) > endSeconds + 0.001;
            if (!judged(secondsOf(slot)) || besideGap(frame, 0))
                continue;
            t.on += ++count[slot] == 1 && error <= millisecond;
            t.worst = std::max(t.worst, error);
            if (data)
                (*data)[slot] = h.data;
        }
        for (std::int64_t slot = slotOf(sound.bursts().front().seconds); slot <= slotOf(endSeconds); ++slot)
            if (judged(secondsOf(slot))) {
                ++t.judged;
                t.lost += count[slot] == 0;
                t.doubled += count[slot] > 1;
                if (count[slot] != 1 && t.where.size() < 300)
                    t.where += " " + std::to_string(count[slot]) + " at " + std::to_string(secondsOf(slot)) + " s ("
                        + std::to_string(std::fmod(secondsOf(slot), sound.pass())) + " s into its pass);";
            }
        return t;
    };
    const std::string missed = std::to_string(listener.missedCycles()) + " cycles the server ran without the listener, "
        + std::to_string(listener.heldCycles()) + " held for the sequencer";
    const auto expectFollowing = [&](const Tally& t, const char* what) {
        EXPECT_GE(double(t.on), 0.99 * double(t.judged))
            << t.on << " of " << t.judged << " " << what << " within a millisecond of the sound; the worst " << t.worst
            << " frames off; " << missed;
        EXPECT_EQ(t.lost, 0u) << what << " lost:" << t.where << " " << missed;
        EXPECT_EQ(t.doubled, 0u) << what << " sent twice:" << t.where;
        EXPECT_EQ(t.unplayed, 0u) << what << " for beats after the sound stopped";
        EXPECT_EQ(t.afterStop, 0u) << what << " after the stop message";
    };
    ASSERT_NE(stop, 0u) << "the stop reached the listener";
    expectFollowing(tally(
                        clocks, [&](double seconds) { return sound.clockSlot(seconds); },
                        [&](std::int64_t slot) { return sound.clockSeconds(slot); }, nullptr),
        "clocks");
    // Quarter frames of 30 fps time code: every 1/120 s of the song, a pass (3.6 s) holding a whole number.
    std::map<std::int64_t, std::uint32_t> pieces;
    expectFollowing(tally(
                        quarterFrames, [](double seconds) { return std::llround(seconds * 120.0); },
                        [](std::int64_t slot) { return double(slot) / 120.0; }, &pieces),
        "quarter frames");

    // Each time code sequence (eight quarter frames, two frames of 30 fps) says the song's time at its
    // first: the time code starts again from the loop's start at each wrap.
    const std::int64_t perPass = std::llround(sound.pass() * 120.0);
    std::size_t sequences = 0, wrong = 0;
    for (const auto& [slot, firstPiece] : pieces) {
        if (firstPiece >> 4 != 0)
            continue;
        int value[8] = {};
        bool whole = true;
        for (int piece = 0; piece < 8 && whole; ++piece) {
            const auto it = pieces.find(slot + piece);
            whole = it != pieces.end() && int(it->second >> 4) == piece;
            if (whole)
                value[piece] = int(it->second & 0xF);
        }
        if (!whole)
            continue;
        ++sequences;
        const int frames = value[0] | (value[1] & 1) << 4, seconds = value[2] | (value[3] & 3) << 4;
        const int minutes = value[4] | (value[5] & 3) << 4, hours = value[6] | (value[7] & 1) << 4;
        const std::int64_t sent = ((hours * 60 + minutes) * 60 + seconds) * 30 + frames;
        wrong += sent != (slot % perPass) / 4 || (value[7] >> 1) != 3;
    }
    EXPECT_GT(sequences, 50u);
    EXPECT_EQ(wrong, 0u) << "of " << sequences << " time code sequences";
    // Just before each wrap goes one full frame for the loop's start (00:00:00:00 at 30 fps).
    std::size_t wraps = 0, announced = 0;
    for (const SoundTimeline::Burst& burst : sound.bursts()) {
        const double pass = burst.seconds / sound.pass();
        if (burst.seconds < 1.0 || std::abs(pass - std::round(pass)) > 1e-6
            || !judgedFrame(burst.frame - 10 * millisecond) || !judgedFrame(burst.frame))
            continue;
        ++wraps;
        announced += std::count_if(fullFrames.begin(), fullFrames.end(), [&](const SyncListener::Heard& h) {
            return double(h.frame) >= burst.frame - 10 * millisecond && double(h.frame) <= burst.frame
                && h.data == 0x60000000u;
        }) == 1;
    }
    EXPECT_GE(wraps, 4u);
    EXPECT_EQ(announced, wraps) << "wraps with one full frame for the loop's start just before them";
}

TEST(RealTimeSync, AnExportSendsNothingToMIDIPorts)
{
    testsupport::JackTestServer server;
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    JackSession session;
    PlaybackSong song;
    miditest::JackMIDIPeer probe("exportlistener");
    ASSERT_TRUE(probe.ok()) << probe.why();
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
