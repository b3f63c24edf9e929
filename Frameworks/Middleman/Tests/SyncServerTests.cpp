// The sync engine against real MIDI: a private JACK server with its dummy
// driver, where jack_midi_dump reads our sync source and jack_midi_clock
// drives our sync destination; and the ALSA sequencer, where the machine has
// one, with a reader and a clock sender of the test's own.
#include <gtest/gtest.h>

#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/ThreadScopes.h"
#include "TestSupport/WaitUntil.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>
#include <rtmidi/RtMidi.h>

#include "MIDI/JackMIDIBackend.h"
#include "MIDI/MIDIServices.h"
#include "MIDI/RtMidiBackend.h"
#include "MIDI/Tests/JackMIDIPeer.h"
#include "Middleman/CMIDIRouter.h"
#include "Middleman/CMIDISubsystem.h"
#include "Middleman/Tests/SyncTestRig.h"
#include "Plinthe/Support/LoopPreferences.h"

extern char** environ;

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nmutex:libjack.so\nsignal:libjack.so\nrace:librtmidi.so\n";
}

namespace {

using namespace synctest;
using miditest::JackMIDIPeer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A program of the machine, its output into a file; stopped by its process id.
class Program {
public:
    Program(std::vector<std::string> arguments, const std::string& output)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Program() { stop(); }
    bool started() const { return m_pid > 0; }
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

// The fake transport, safe to be told things from the MIDI thread.
class ThreadedHost : public FakeSyncHost {
public:
    std::atomic<bool> started { false };
    std::atomic<bool> following { false };
    bool sequencerIsPlaying() override { return following.load(); }
    void startTransport() override
    {
        // The host's start runs the sequencer, which then measures the clock's tempo every tick.
        started = true;
        following = true;
    }
    void stopTransport() override { following = false; }
    void setPlayhead(double) override { }
};

// Clocks per minute of a run of clocks (server microseconds), by least squares over their times against
// their places in the run. When our sender runs late, the server delivers the clocks it caught up on
// together, at one time: only the last clock of each such group is on time (it was due by then), so
// only those count.
double ClocksPerMinute(const std::vector<double>& times)
{
    double n = 0, sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i + 1 < times.size() && times[i + 1] - times[i] < 1.0)
            continue;
        const double place = double(i);
        n += 1;
        sumX += place;
        sumY += times[i];
        sumXY += place * times[i];
        sumXX += place * place;
    }
    if (n < 3)
        return 0;
    const double microsecondsPerClock = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    return 60e6 / microsecondsPerClock;
}

// The messages jack_midi_dump printed (frames from its start, status bytes).
std::vector<std::pair<unsigned long, std::string>> Dumped(const std::string& dump)
{
    std::istringstream lines(dump);
    std::string line;
    std::vector<std::pair<unsigned long, std::string>> messages;
    while (std::getline(lines, line)) {
        unsigned long frame = 0;
        char bytes[64] = {};
        if (std::sscanf(line.c_str(), " %lu: %63[^\n]", &frame, bytes) == 2)
            messages.emplace_back(frame, bytes);
    }
    return messages;
}

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Plays the song for a while as the sequencer thread would: the engine follows the host clock, and
// every 0.05 s the sync engine sends up to the playhead.
void Play(SyncRig& rig, CSync& sync, double tempo, std::chrono::milliseconds length)
{
    testsupport::SequencerThreadScope sequencerThread;
    rig.host->at(0);
    rig.host->playing = true;
    sync.sendStart();
    const auto start = Clock::now();
    for (auto tick = start; tick < start + length; tick += 50ms) {
        std::this_thread::sleep_until(tick);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        rig.host->engineBeats = rig.host->playhead = rig.host->displayPlayhead = seconds * tempo / 60.0;
        rig.host->engineSeconds = rig.host->playheadSeconds = seconds;
        sync.sendSyncTill(rig.host->engineBeats);
    }
    rig.host->playing = false;
    sync.sendStop();
}

// The other programs of the server (jack_midi_dump, jack_midi_clock) end without closing their clients,
// and a server that waits for every client in every cycle stalls on what they leave behind: this one
// goes on without late clients, whose messages a loaded machine may then lose.
class JackSync : public miditest::JackServerTest {
protected:
    static void SetUpTestSuite() { StartServer(testsupport::JackTestServer::Cycles::kGoOnWithoutLateClients); }

    testsupport::TemporaryDirectory folder;
};

TEST_F(JackSync, OurSyncSourceIsReadByAnotherProgramAtTheSongsTempo)
{
    constexpr double kTempo = 133.0;
    SyncRig rig(std::make_unique<JackMIDIBackend>());
    rig.setting(LoopClockIntTransmit, 1);
    rig.host->song = makeSong(600, float(kTempo));
    CSync& sync = rig.start();

    Program dump({ "jack_midi_dump", "-a" }, folder / "dump.txt");
    ASSERT_TRUE(dump.started()) << "jack_midi_dump (jackd2) runs";
    JackMIDIPeer probe("sync test");
    const std::string ours = probe.findPort(":Tessaryn Sync Source$"), monitor = probe.findPort("^midi-monitor:input$");
    ASSERT_TRUE(probe.connect(ours, monitor)) << "\"" << ours << "\" to \"" << monitor << "\"";
    ASSERT_TRUE(probe.connect(ours, probe.portName("in")));

    Play(rig, sync, kTempo, 3000ms);
    // A fifth of a second of the server's cycles for the last of it to reach the other program.
    ASSERT_TRUE(probe.passCycles(
        std::size_t(0.2 * jack_get_sample_rate(probe.client()) / jack_get_buffer_size(probe.client())) + 1));
    dump.stop();

    // Three seconds of clock at 133 BPM are about 160 clocks. The dummy driver under load may skip a cycle,
    // and what it would have carried, for any reader; a reader in another process, which the loaded machine
    // schedules late too, drops more of them from its own ring (81 at a load of 20): a good part must arrive.
    const auto dumped = Dumped(Contents(folder / "dump.txt"));
    EXPECT_GE(std::count_if(dumped.begin(), dumped.end(), [](const auto& line) { return line.second == "f8"; }), 60)
        << "jack_midi_dump read our clock";
    std::vector<double> clockTimes;
    for (const JackMIDIPeer::Event& event : probe.heard())
        if (event.status == 0xF8)
            clockTimes.push_back(event.microseconds);
    ASSERT_GE(clockTimes.size(), 100u);
    // On a loaded machine the cycles that carry the clocks run up to tens of milliseconds late, which over
    // three seconds moves the reading by up to about 1.5 %.
    EXPECT_NEAR(ClocksPerMinute(clockTimes) / 24.0, kTempo, kTempo * 0.03);
}

TEST_F(JackSync, AnOutsideClockDrivesUsAndOurTempoLocksToIt)
{
    auto host = std::make_shared<ThreadedHost>();
    SyncRig rig(std::make_unique<JackMIDIBackend>());
    rig.host = host;
    rig.setting(LoopClockReceiveEnable, 1);
    host->song = makeSong(600, 120.0f);
    host->song->setIncomingSyncEnabled(true);
    host->engine = false;
    CSync& sync = rig.start();

    Program clock({ "jack_midi_clock", "-b", "140", "-B" }, folder / "clock.txt");
    ASSERT_TRUE(clock.started()) << "jack_midi_clock runs";
    JackMIDIPeer probe("sync test");
    const std::string outside = probe.findPort("^jack_midi_clock:"),
                      ours = probe.findPort(":Tessaryn Sync Destination$");
    ASSERT_TRUE(probe.connect(outside, ours)) << "\"" << outside << "\" to \"" << ours << "\"";
    ASSERT_TRUE(probe.connect(outside, probe.portName("in")));
    // The clock starts with the server's transport; the connections carry before it starts (connect waits for
    // that). A loaded server may still run the cycle of the start without us or the probe, and the start is
    // lost: then the clock is stopped (seen when its stop message comes), rewound (a clock started anywhere
    // else sends Continue instead of Start) and started again. A second is only the pace of those tries.
    auto heardSince = [&](std::size_t from, Byte status) {
        const auto heard = probe.heard();
        return std::any_of(heard.begin() + std::ptrdiff_t(std::min(from, heard.size())), heard.end(),
            [status](const auto& event) { return event.status == status; });
    };
    EXPECT_TRUE(testsupport::waitUntil([&] {
        host->started = false;
        const std::size_t from = probe.heard().size();
        probe.startTransport();
        if (testsupport::waitUntil([&] { return host->started && heardSince(from, 0xFA); }, 1s))
            return true;
        const std::size_t stoppedFrom = probe.heard().size();
        probe.stopTransport();
        testsupport::waitUntil([&] { return heardSince(stoppedFrom, 0xFC); }, 1s);
        probe.rewindTransport();
        return false;
    })) << "the clock's start reached us and the probe";

    // The sequencer's tempo step, every 0.05 s of the clock (three of its ticks at 140 BPM) while it follows
    // the clock, for three seconds of it; each reading measures the clocks since the one before (when at
    // least two came). Times are the clock's own, by the ticks that came: a loaded machine that runs this
    // thread late changes when the readings are made, not what they find.
    constexpr double kClocksPerSecond = 24.0 * 140.0 / 60.0;
    struct Reading {
        double when;
        double tempo;
        std::uint64_t clocks;
    };
    std::vector<Reading> readings;
    for (std::uint64_t next = 3; host->started && next <= std::uint64_t(3 * kClocksPerSecond); next += 3) {
        testsupport::waitUntil([&] { return !host->started || sync.receivedClocks() >= next; });
        sync.calculateTempo();
        readings.push_back({ double(next) / kClocksPerSecond, sync.getTempo(), sync.tempoClocks() });
    }
    probe.stopTransport();
    ASSERT_TRUE(host->started) << "the clock's start and first clock started the transport (the probe heard "
                               << probe.heard().size() << " messages; we counted " << sync.receivedClocks()
                               << " clocks)";
    EXPECT_TRUE(sync.syncedToClock());

    // The outside clock's tempo over the clocks each reading measured, from their times on the server's
    // clock as our probe heard them (its frames do not keep exact time, so under load the tempo wanders a
    // little around 140 in time). Clock n after the start is our received clock count n.
    const auto heard = probe.heard();
    const auto started
        = std::find_if(heard.rbegin(), heard.rend(), [](const auto& event) { return event.status == 0xFA; });
    ASSERT_NE(started, heard.rend()) << "the probe heard the clock's start";
    std::vector<double> clockTimes;
    for (auto event = started.base(); event != heard.end(); ++event)
        if (event->status == 0xF8)
            clockTimes.push_back(event->microseconds);
    // A span whose clocks the probe heard unevenly is one where two clients of the loaded server disagree
    // on when its frames were (the clock itself ticks evenly): the readings over it are set aside.
    std::uint64_t measuredFrom = 0;
    double clockTempo = 0;
    bool even = false;
    std::vector<std::pair<double, double>> matches; // seconds from the start, BPM off the clock
    std::ostringstream trace;
    for (const Reading& reading : readings) {
        if (reading.clocks != measuredFrom && reading.clocks < clockTimes.size()) {
            clockTempo = double(reading.clocks - measuredFrom) * 2.5e6
                / (clockTimes[reading.clocks] - clockTimes[measuredFrom]);
            double shortest = 1e12, longest = 0;
            for (std::uint64_t clock = measuredFrom; clock < reading.clocks; ++clock) {
                shortest = std::min(shortest, clockTimes[clock + 1] - clockTimes[clock]);
                longest = std::max(longest, clockTimes[clock + 1] - clockTimes[clock]);
            }
            even = longest < shortest * 1.1;
            measuredFrom = reading.clocks;
        }
        const double seconds = reading.when;
        trace << seconds << " s: " << reading.tempo << " for " << clockTempo << (even ? "" : " (uneven)") << " after "
              << reading.clocks << " clocks\n";
        if (even)
            matches.emplace_back(seconds, std::abs(reading.tempo - clockTempo));
    }
    // Locked: from this reading on, for a second, two in three within 1 BPM and half within 0.5 BPM (and no
    // more than half the readings of that second set aside).
    double locked = -1;
    for (std::size_t i = 0; i < matches.size() && locked < 0; ++i) {
        std::vector<double> misses;
        for (std::size_t j = i; j < matches.size() && matches[j].first < matches[i].first + 1.0; ++j)
            misses.push_back(matches[j].second);
        const auto within = std::count_if(misses.begin(), misses.end(), [](double miss) { return miss < 1.0; });
        std::nth_element(misses.begin(), misses.begin() + misses.size() / 2, misses.end());
        if (matches[i].second < 1.0 && misses.size() >= 10 && within * 3 >= std::ptrdiff_t(misses.size()) * 2
            && misses[misses.size() / 2] < 0.5)
            locked = matches[i].first;
    }
    EXPECT_GE(locked, 0) << trace.str() << "we counted " << sync.receivedClocks() << " clocks in all; the probe heard "
                         << clockTimes.size() << " after the start";
    EXPECT_LT(locked, 2.0) << trace.str();
}

TEST_F(JackSync, ThePrivateDestinationIsNoPortOfTheServerAndCarriesOnlySync)
{
    SyncRig rig(std::make_unique<JackMIDIBackend>());
    rig.start();
    JackMIDIPeer probe("sync test");
    const std::string ours = probe.findPort(":Tessaryn Sync Source$");
    ASSERT_TRUE(probe.connect(ours, probe.portName("in")));
    EXPECT_FALSE(probe.findPort(":Tessaryn Sync Destination$").empty());
    const char** privatePorts = jack_get_ports(probe.client(), "Private", nullptr, 0);
    EXPECT_EQ(privatePorts, nullptr) << "no program can connect to our private destination: " << privatePorts[0];
    jack_free(privatePorts);

    // What the sync engine sends to it leaves through the sync source; nothing else does.
    CMIDIRouter router;
    router.addDest(CMIDISubsystem::getInstance(true)->internalEndpointID());
    router.sendMIDI(0, 0x90, 0x3C, 0x7F);
    router.sendMIDI(0, 0xF8, 0, 0);
    const auto heard = probe.heard(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].status, 0xF8);
}

TEST(AlsaSync, ClockGoesBothWaysThroughTheSequencer)
{
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq is absent)";
    constexpr double kTempo = 140.0;
    auto host = std::make_shared<ThreadedHost>();
    SyncRig rig(std::make_unique<RtMidiBackend>(RtMidiBackend::Api::Alsa));
    rig.host = host;
    rig.setting(LoopClockIntTransmit, 1);
    rig.setting(LoopClockReceiveEnable, 1);
    host->song = makeSong(600, float(kTempo));
    host->song->setIncomingSyncEnabled(true);
    CSync& sync = rig.start();

    // Our clock, read by another sequencer client.
    RtMidiIn reader(RtMidi::LINUX_ALSA, "sync test reader");
    reader.ignoreTypes(false, false, true);
    for (unsigned i = 0; i < reader.getPortCount(); ++i)
        if (reader.getPortName(i).find(CMIDISubsystem::kSyncSourceName) != std::string::npos)
            reader.openPort(i);
    ASSERT_TRUE(reader.isPortOpen());
    Play(rig, sync, kTempo, 2000ms);
    std::vector<double> arrivals;
    std::vector<unsigned char> message;
    for (double stamp = 0, elapsed = 0; (stamp = reader.getMessage(&message)), !message.empty();) {
        elapsed += stamp;
        if (message[0] == 0xF8)
            arrivals.push_back(elapsed);
    }
    ASSERT_GT(arrivals.size(), 80u);
    const double secondsPerClock = (arrivals.back() - arrivals.front()) / double(arrivals.size() - 1);
    EXPECT_NEAR(60.0 / (24.0 * secondsPerClock), kTempo, kTempo * 0.005);

    // A clock sender of our own drives our sync destination.
    RtMidiOut sender(RtMidi::LINUX_ALSA, "sync test clock");
    for (unsigned i = 0; i < sender.getPortCount(); ++i)
        if (sender.getPortName(i).find(CMIDISubsystem::kSyncDestinationName) != std::string::npos)
            sender.openPort(i);
    ASSERT_TRUE(sender.isPortOpen());
    host->following = false;
    const std::vector<unsigned char> startMessage { 0xFA }, clockMessage { 0xF8 };
    sender.sendMessage(&startMessage);
    const auto start = Clock::now();
    const auto period = std::chrono::nanoseconds(std::llround(60e9 / (24 * kTempo)));
    Clock::time_point locked {};
    auto nextTick = start;
    for (auto next = start; next < start + 3000ms; next += period) {
        std::this_thread::sleep_until(next);
        sender.sendMessage(&clockMessage);
        if (next >= nextTick && host->started) {
            nextTick += 50ms;
            sync.calculateTempo();
            const bool within = std::abs(sync.getTempo() - kTempo) < 1.0;
            locked = within ? (locked == Clock::time_point {} ? Clock::now() : locked) : Clock::time_point {};
        }
    }
    ASSERT_NE(locked, Clock::time_point {}) << "tempo at the end: " << sync.getTempo();
    EXPECT_LT(locked - start, 2s);
}

} // namespace
