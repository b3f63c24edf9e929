// Following other programs' MIDI clocks on a private JACK server: programs
// started and killed mid-song, one that falls silent, relocations sent in one
// cycle and a millisecond apart, junk in the followed stream, and a second
// copy of this program locating as it plays. The song's playhead is judged
// against the clock the other program sent, as a client of the test heard it
// on the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jack/jack.h>

#include "Audio/JackCycleClock.h"
#include "Foundation/HostServices.h"
#include "Foundation/MainThread.h"
#include "MIDI/MIDIBackend.h"
#include "MIDI/MIDIServer.h"
#include "MIDI/MIDIServices.h"
#include "MIDI/Tests/JackMIDIPeer.h"
#include "Middleman/CSync.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/Tests/FollowingDocument.h"
#include "Middleman/Tests/PlaybackSong.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"

extern char** environ;

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\nmutex:libjack.so\nsignal:libjack.so\n";
}

namespace middlemantest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using miditest::JackMIDIPeer;
using miditest::JackServerTest;

// A program started by the test, stopped (or killed) by its process id. What it says on its standard error
// is kept, to tell in its own words why it did not start or ended early.
class Program {
public:
    // A program that says "active" on its standard output once its JACK client is active ends with this
    // status where JACK could not activate the client in time (a loaded machine ran the thread libjack
    // started for it too late): it is started again, as a user would restart it, at most kStarts times.
    static constexpr int kNotActivated = 3;
    static constexpr int kStarts = 5;
    enum class Start { kAtOnce, kWhenActive };

    // notActivated: what a program of another's says where its client could not be activated (it may end then,
    // or hang in the client library as it does): such a program is started again by startAgain().
    explicit Program(std::vector<std::string> arguments, Start start = Start::kAtOnce, std::string notActivated = {})
        : m_arguments(std::move(arguments))
        , m_start(start)
        , m_notActivatedWords(std::move(notActivated))
    {
        for (int starts = 1; spawn(start) && start == Start::kWhenActive && !awaitActive(); ++starts) {
            if (!m_notActivated || starts == kStarts)
                return;
            std::fprintf(stderr, "%s started again: %s\n", m_arguments[0].c_str(), m_why.c_str());
        }
    }
    ~Program()
    {
        end(SIGTERM);
        if (m_said >= 0)
            close(m_said);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs (and, where it says so, its client is active); else why() says why not.
    bool started() const { return m_pid > 0; }
    // Its client could not be activated: it ended so, or it said so.
    bool notActivated()
    {
        if (ended())
            return m_notActivated;
        if (m_notActivatedWords.empty() || said().find(m_notActivatedWords) == std::string::npos)
            return false;
        m_why = m_arguments[0] + " said: " + said();
        return true;
    }
    // Ends it and starts it again, as a user would restart a program whose client could not be activated;
    // false once it has been started kStarts times.
    bool startAgain()
    {
        if (++m_restarts >= kStarts)
            return false;
        std::fprintf(stderr, "%s started again: %s\n", m_arguments[0].c_str(), m_why.c_str());
        return spawn(m_start) && (m_start != Start::kWhenActive || awaitActive());
    }
    const std::string& why() const { return m_why; }
    // It ended by itself: why() says how, and what it said.
    bool ended()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid)
            return m_pid <= 0;
        m_pid = 0;
        noteEnd(status);
        return true;
    }
    // Ends it with the signal (SIGKILL: it has no say) and waits until it is gone.
    void end(int signal)
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, signal);
        int status = 0;
        if (signal != SIGKILL)
            for (int i = 0; i < 200 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(10ms);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            // Said, as a client killed in the middle of a cycle holds a server that waits for every client.
            if (signal != SIGKILL)
                std::fprintf(
                    stderr, "%s did not end within 2 s of signal %d: killed\n", m_arguments[0].c_str(), signal);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = 0;
    }

private:
    bool spawn(Start start)
    {
        end(SIGKILL);
        if (m_said >= 0)
            close(m_said);
        m_said = memfd_create("program-stderr", MFD_CLOEXEC);
        int told[2] = { -1, -1 };
        if (start == Start::kWhenActive && pipe2(told, O_CLOEXEC) != 0) {
            m_why = "no pipe for " + m_arguments[0] + ": " + std::strerror(errno);
            return false;
        }
        std::vector<char*> argv;
        for (std::string& argument : m_arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (told[1] >= 0)
            posix_spawn_file_actions_adddup2(&files, told[1], 1);
        else
            posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
        if (m_said >= 0)
            posix_spawn_file_actions_adddup2(&files, m_said, 2);
        const int error = posix_spawnp(&m_pid, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (told[1] >= 0)
            close(told[1]);
        m_told = told[0];
        if (error != 0) {
            m_pid = 0;
            m_why = m_arguments[0] + " could not be started: " + std::strerror(error);
        }
        return m_pid > 0;
    }

    // Waits for its word that its client is active, a line of its own among what it says on its standard output
    // (the client library may say more there); false, with why, where it ended first or never said it.
    bool awaitActive()
    {
        std::string told;
        bool active = false, closed = false;
        const auto deadline = Clock::now() + testsupport::kPatience;
        while (!active && !closed && Clock::now() < deadline) {
            pollfd output { m_told, POLLIN, 0 };
            if (poll(&output, 1, 100) <= 0)
                continue;
            char bytes[256];
            const ssize_t read = ::read(m_told, bytes, sizeof bytes);
            if (read < 0 && errno == EINTR)
                continue;
            closed = read <= 0; // it closed its output: it is ending
            if (read > 0)
                told.append(bytes, std::size_t(read));
            active = ("\n" + told).find("\nactive\n") != std::string::npos;
        }
        close(m_told);
        m_told = -1;
        if (active)
            return true;
        // A program that closed its output ends by itself; one that neither said it nor ended is ended.
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (ended != m_pid) {
            end(SIGKILL);
            m_why = m_arguments[0] + " did not say its client was active within "
                + std::to_string(testsupport::kPatience.count() / 1000) + " s; it said: " + said();
            return false;
        }
        m_pid = 0;
        noteEnd(status);
        return false;
    }

    void noteEnd(int status)
    {
        m_notActivated = (WIFEXITED(status) && WEXITSTATUS(status) == kNotActivated)
            || (!m_notActivatedWords.empty() && said().find(m_notActivatedWords) != std::string::npos);
        m_why = m_arguments[0] + " ended by itself ("
            + (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status)))
            + "), saying: " + said();
    }

    // The last of what it said on its standard error.
    std::string said() const
    {
        const off_t size = m_said >= 0 ? lseek(m_said, 0, SEEK_END) : 0;
        if (size <= 0)
            return "nothing";
        std::string text(std::size_t(std::min<off_t>(size, 2000)), '\0');
        const ssize_t read = pread(m_said, text.data(), text.size(), size - off_t(text.size()));
        text.resize(read > 0 ? std::size_t(read) : 0);
        return text;
    }

    std::vector<std::string> m_arguments;
    const Start m_start;
    const std::string m_notActivatedWords;
    int m_restarts = 0;
    pid_t m_pid = 0;
    int m_said = -1; // its standard error
    int m_told = -1; // its standard output, where it says when it is active
    bool m_notActivated = false;
    std::string m_why;
};

// The other program of the tests: a JACK client that plays a script of clocks and transport messages
// once the test's listener and our MIDI client both hear it.
Program ClockSender(const std::string& name, std::vector<std::string> steps)
{
    steps.insert(steps.begin(), { MIDDLEMAN_CLOCK_SENDER, name, "2" });
    return Program(std::move(steps), Program::Start::kWhenActive);
}

// The test's listener and our MIDI client hear the program's port, named by the pattern; else why not. A
// program whose client could not be activated is started again (a user would restart it), at most kStarts
// times.
testing::AssertionResult Hears(const JackMIDIPeer& listener, Program& program, const std::string& pattern)
{
    if (!listener.ok())
        return testing::AssertionFailure() << "the test's listener did not start: " << listener.why();
    for (;;) {
        if (!program.started())
            return testing::AssertionFailure() << program.why();
        const auto gone
            = [&] { return program.ended() || program.notActivated() || !JackServerTest::Broken().empty(); };
        const std::string port = listener.findPort(pattern, gone);
        bool both = false;
        if (!port.empty() && listener.connect(port, listener.portName("in"), gone))
            both = testsupport::waitUntil([&] {
                jack_port_t* found = jack_port_by_name(listener.client(), port.c_str());
                return (found && jack_port_connected(found) >= 2) || gone();
            }) && !gone();
        if (both)
            return testing::AssertionSuccess();
        if (const std::string broken = JackServerTest::Broken(); !broken.empty())
            return testing::AssertionFailure() << "the JACK server's cycles broke; jackd said:\n" << broken;
        if (gone()) {
            if (program.notActivated() && program.startAgain())
                continue;
            return testing::AssertionFailure() << program.why();
        }
        if (port.empty())
            return testing::AssertionFailure() << "no port matched " << pattern;
        MIDIBackend* backend = MIDIServer::Shared().RunningBackend();
        return testing::AssertionFailure() << "the listener or our MIDI client did not connect to " << port
                                           << " (MIDI runs on " << (backend ? backend->name() : "nothing") << ")";
    }
}

// The server's time now, in microseconds.
double ServerNow() { return (double(MIDIGetCurrentHostTime()) - double(JackCycleClock::pairClocks().offset)) / 1e3; }

// Times are told by the server's count of frames, in microseconds at its rate: where the listener heard a
// message and the cycle in which the song's sound played. That count is what the server delivered by,
// however late a loaded machine ran it against the host's clock.
constexpr double kServerRate = 44100.0;
double FrameTime(double frame) { return frame * 1e6 / kServerRate; }

// Where another program's clock was, from what the test's listener heard of it: a Start or a song
// position places it, the first clock after a Start or Continue is at that place and each further one
// 1/24 beat on (a song position while it runs places the clock before the next), a Stop halts it.
class HeardClock {
public:
    struct Run {
        double from; // frame time of its first clock
        double to; // of its last clock
        std::vector<std::pair<double, double>> clocks; // frame times, beats
    };

    HeardClock(const std::vector<JackMIDIPeer::Event>& heard)
    {
        double place = 0;
        bool running = false, first = false;
        for (const JackMIDIPeer::Event& event : heard) {
            switch (event.status) {
            case 0xFA:
                place = 0;
                [[fallthrough]];
            case 0xFB:
                running = first = true;
                m_runs.push_back({});
                break;
            case 0xF2:
                place = (event.data1 + event.data2 * 128) / 4.0;
                if (running && !m_runs.empty())
                    m_runs.push_back({}); // a jump while running: a new run
                break;
            case 0xFC:
                running = false;
                break;
            case 0xF8:
                if (!running || m_runs.empty())
                    break;
                if (!first)
                    place += 1.0 / 24.0;
                first = false;
                m_runs.back().clocks.emplace_back(FrameTime(event.frame), place);
                break;
            default:
                break;
            }
        }
        std::erase_if(m_runs, [](const Run& run) { return run.clocks.empty(); });
        for (Run& run : m_runs) {
            run.from = run.clocks.front().first;
            run.to = run.clocks.back().first;
        }
    }

    const std::vector<Run>& runs() const { return m_runs; }
    // The clock's place at a time within a run, between its clocks.
    static double at(const Run& run, double microseconds)
    {
        const auto after = std::lower_bound(run.clocks.begin(), run.clocks.end(), microseconds,
            [](const auto& clock, double time) { return clock.first < time; });
        if (after == run.clocks.begin())
            return run.clocks.front().second;
        if (after == run.clocks.end())
            return run.clocks.back().second;
        const auto before = after - 1;
        return before->second
            + (after->second - before->second) * (microseconds - before->first) / (after->first - before->first);
    }
    // The clock's last place.
    double last() const { return m_runs.empty() ? -1 : m_runs.back().clocks.back().second; }

private:
    std::vector<Run> m_runs;
};

// What held the main thread up while it took no sample of the song: through a stretch between two
// samples longer than kHeldUp, what the main thread was doing (running tasks, and which step of the
// song's document, taking a sample, or the test's own step) and where the kernel held it are noted
// every 100 ms, read from outside the thread so that nothing it waits in is cut short, so that a run
// of the clock in which the song could not be sampled says what held it.
class HoldUps {
public:
    static constexpr auto kHeldUp = 400ms;
    struct HoldUp {
        double microseconds; // server time of the sample before it
        double length; // microseconds
        std::string where;
    };

    // doing: what the main thread is doing, read on the watching thread (atomics only).
    explicit HoldUps(std::function<std::string()> doing)
        : m_doing(std::move(doing))
        , m_main(gettid())
        , m_last(Clock::now())
        , m_watcher([this] { watch(); })
    {
    }
    ~HoldUps()
    {
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }
    HoldUps(const HoldUps&) = delete;
    HoldUps& operator=(const HoldUps&) = delete;

    // A sample was taken.
    void sampled(double serverNow)
    {
        std::lock_guard lock(m_mutex);
        if (Clock::now() - m_last >= kHeldUp && m_lastServer > 0)
            m_holdUps.push_back({ m_lastServer, serverNow - m_lastServer, m_where });
        m_last = Clock::now();
        m_lastServer = serverNow;
        m_where.clear();
    }
    std::vector<HoldUp> holdUps() const
    {
        std::lock_guard lock(m_mutex);
        return m_holdUps;
    }

private:
    // Where the kernel holds the thread: its wait channel and, where the kernel shows it, the top of
    // its kernel stack.
    std::string KernelWait() const
    {
        const std::string task = "/proc/self/task/" + std::to_string(m_main);
        std::string wait, line;
        std::ifstream(task + "/wchan") >> wait;
        if (wait == "0")
            return "running";
        std::ifstream stack(task + "/stack");
        for (int i = 0; i < 3 && std::getline(stack, line); ++i)
            wait += (i ? " < " : " (") + line.substr(line.find(' ') + 1, line.find('+') - line.find(' ') - 1)
                + (i == 2 ? ")" : "");
        return wait.empty() ? "running" : wait;
    }

    void watch()
    {
        std::unique_lock lock(m_mutex);
        auto next = Clock::now();
        while (!m_wake.wait_for(lock, 20ms, [this] { return m_ending; })) {
            if (Clock::now() - m_last < kHeldUp || Clock::now() < next)
                continue;
            next = Clock::now() + 100ms;
            const Clock::time_point held = m_last;
            lock.unlock();
            const std::string now = m_doing() + ", " + KernelWait();
            lock.lock();
            // Each new account of the same stretch once, in order.
            if (m_last == held && m_where.size() < 2000 && m_where.find(now) == std::string::npos)
                m_where += (m_where.empty() ? " " : "; then ") + now;
        }
    }

    const std::function<std::string()> m_doing;
    const pid_t m_main;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    Clock::time_point m_last;
    double m_lastServer = 0; // none before the first sample
    std::string m_where;
    std::vector<HoldUp> m_holdUps;
    std::thread m_watcher;
};

// This program following other programs' clocks on the JACK server: a song at 120 BPM that its transport
// plays, whose document does what the host program's does. The main thread runs only while the test
// waits on it, taking the song's playhead every few milliseconds.
class Follower {
public:
    struct Sample {
        double microseconds; // frame time
        double beats;
        bool playing;
        bool following;
        double tempo;
        // How uncertain its time is, in microseconds (0: the place was read with the cycle it played in).
        double spread;
    };

    Follower()
    {
        setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
        setenv("TESSARYN_MIDI_BACKEND", "jack", 1);
        setenv("XDG_CONFIG_HOME", m_preferences.path().c_str(), 1);
        LoopPreferences::setInt(1, LoopClockReceiveEnable);
        configuration = Configuration::create();
        middleMan = MiddleMan::create();
        foundation::HostServices::setConfiguration(configuration.get());
        foundation::HostServices::setMiddleMan(middleMan.get());
        configuration->setMiddleMan(middleMan.get());
        song.makeSteady(120.0f);
        song.model->setIncomingSyncEnabled(true);
        document = foundation::Ref<FollowingDocument>(new FollowingDocument(configuration.get()));
        song.model->setDocument(document.get());
        configuration->setCurrentModel(song.model.get());
        m_documentDoing.store(&document->doing);
    }
    ~Follower()
    {
        configuration->stopTransport();
        document->detach();
        song.model->setDocument(nullptr);
        foundation::HostServices::clear();
        configuration = nullptr;
        middleMan = nullptr;
        foundation::MainThread::pumped().pump();
    }

    bool playing() const { return configuration->playingTimeline(); }
    bool following() const { return playing() && configuration->syncedToMIDIClock(); }
    double playhead() const { return configuration->getDisplayPlayheadLocation(); }

    // Runs the main thread until the condition holds; fails, saying where the song stood, when patience ran
    // out first.
    testing::AssertionResult runUntil(
        const std::function<bool()>& done, std::chrono::milliseconds patience = testsupport::kPatience)
    {
        const auto deadline = Clock::now() + patience;
        while (!done()) {
            // A server whose cycles broke runs the song no further: the wait stops, in jackd's words.
            if (const std::string broken = miditest::JackServerTest::Broken(); !broken.empty())
                return testing::AssertionFailure() << "the JACK server's cycles broke; jackd said:\n"
                                                   << broken << "\n"
                                                   << standing();
            if (Clock::now() >= deadline)
                return testing::AssertionFailure() << "after " << patience.count() / 1000 << " s, " << standing();
            m_doing.store(kRunningTasks);
            const std::size_t told = document->heard.size();
            foundation::MainThread::pumped().runUntil(done, 5ms);
            m_doing.store(kSampling);
            // The song's place with the cycle its sound played in, read whole: the engine rendered no other
            // buffer meanwhile. Else (the engine stopped or busy) the time is the server's, on the frames'
            // count as the last whole reading set it, and uncertain.
            loop::IEngineRef engine = configuration->getEngine();
            const loop::IEngine::RenderedBuffer first
                = engine ? engine->getRenderedBuffer() : loop::IEngine::RenderedBuffer {};
            const double seconds = engine ? engine->getPlayheadLocationInSeconds() : 0.0;
            const double beats = playhead();
            const double serverNow = ServerNow();
            const loop::IEngine::RenderedBuffer second
                = engine ? engine->getRenderedBuffer() : loop::IEngine::RenderedBuffer {};
            // The place read lies as far from the buffer's start as the engine's seconds say.
            const bool whole = first.known && second.known && first.cycleFrame == second.cycleFrame
                && first.seconds == second.seconds && std::abs(seconds - first.seconds) < 1.0;
            const double frame = first.cycleFrame + (seconds - first.seconds) * kServerRate;
            if (whole)
                m_frameOffset = FrameTime(frame) - serverNow;
            const double time = whole ? FrameTime(frame) : serverNow + m_frameOffset;
            // The document moved or started the song by now, or the test upset it.
            if (document->heard.size() != told || std::exchange(m_upset, false))
                placed.push_back(time);
            samples.push_back(
                { time, beats, playing(), following(), configuration->calcTempoAtPlayhead(), whole ? 0.0 : 1e12 });
            m_holdUps.sampled(samples.back().microseconds);
            m_doing.store(kTestStep);
        }
        return testing::AssertionSuccess();
    }
    // Where the song stood: whether and where it played, what reached the sync engine over which MIDI, and
    // what the document was told last.
    std::string standing() const
    {
        std::ostringstream text;
        MIDIBackend* backend = MIDIServer::Shared().RunningBackend();
        CSync* sync = CSync::existingInstance();
        text << "the song " << (playing() ? "played" : "stood") << " at beat " << playhead()
             << (following() ? ", following a clock" : "") << "; MIDI ran on "
             << (backend ? backend->name() : "nothing") << ", the sync engine had counted "
             << (sync ? sync->receivedClocks() : 0) << " clocks; the document was told";
        const std::size_t from = document->heard.size() > 8 ? document->heard.size() - 8 : 0;
        for (std::size_t i = from; i < document->heard.size(); ++i)
            text << (i == from ? ": " : ", ") << document->heard[i];
        if (document->heard.empty())
            text << " nothing";
        return text.str();
    }
    void runFor(std::chrono::milliseconds length)
    {
        const auto end = Clock::now() + length;
        runUntil([&] { return Clock::now() >= end; });
    }

    foundation::Ref<Configuration> configuration;
    foundation::Ref<MiddleMan> middleMan;
    PlaybackSong song;
    foundation::Ref<FollowingDocument> document;
    std::vector<Sample> samples;
    // Times by which the document had carried out what it was told (a start, a stop, a place), or the
    // test had upset the song (upset(): the next sample's).
    std::vector<double> placed;
    void upset() { m_upset = true; }
    std::vector<HoldUps::HoldUp> holdUps() const { return m_holdUps.holdUps(); }

private:
    static constexpr const char* kRunningTasks = "running tasks";
    static constexpr const char* kSampling = "taking a sample";
    static constexpr const char* kTestStep = "in the test's own step";
    testsupport::TemporaryDirectory m_preferences;
    // The server's frame time less its time by the host's clock at the last whole reading.
    double m_frameOffset = 0;
    bool m_upset = false;
    std::atomic<const char*> m_doing { kTestStep };
    std::atomic<std::atomic<const char*>*> m_documentDoing { nullptr }; // the document outlives the watch
    HoldUps m_holdUps { [this] {
        const std::atomic<const char*>* doing = m_documentDoing.load();
        const char* step = doing ? doing->load() : nullptr;
        return std::string(m_doing.load())
            + (step && m_doing.load() == kRunningTasks ? std::string(" (the document's ") + step + ")" : "");
    } };
};

// How the song kept with each run of a clock. It is judged from two beats after the run began, after the
// document last placed or started the song in it, and after each pause of the clock (its program or the
// server held up: a clock more than four intervals after the one before it): within those two beats the
// song pulls or jumps back to the clock, and may not pass it by more than the pause put it off. A sample
// whose place was not read with the cycle it played in is set aside. A change of the clock's tempo is settled to as
// well: the song lags it while it measures it. A run whose judged stretches the samples do not cover (no sample for
// half a second) cannot be judged, and says why.
struct Keeping {
    std::size_t judged = 0, notFollowing = 0, outOfStep = 0, overshot = 0, unjudged = 0, pauses = 0;
    double worst = 0;
    std::string trace;
};

Keeping Judge(const Follower& follower, const HeardClock& clock, double tolerance, bool last = true)
{
    constexpr double kSettleBeats = 2.0, kUncovered = 5e5, kUncertain = 1e3;
    Keeping keeping;
    std::ostringstream trace;
    for (const HeardClock::Run& run : clock.runs()) {
        if (!last && &run == &clock.runs().back())
            break;
        trace << "the run from beat " << run.clocks.front().second << " to " << run.clocks.back().second << " ("
              << std::round((run.to - run.from) / 1e3) << " ms)";
        // Where the song settles: [from, to) stretches not judged, each with how far the clock's pause put the
        // song off (0: not after a pause).
        struct Settling {
            double from, to, off;
        };
        std::vector<Settling> settling;
        const auto beatAfter = [&](std::size_t i) {
            const std::size_t next = std::min(i + 1, run.clocks.size() - 1);
            const double interval = next > i ? run.clocks[next].first - run.clocks[i].first : 2.5e6 / 120;
            return 24 * interval;
        };
        settling.push_back({ run.from, run.from + kSettleBeats * beatAfter(0), 0 });
        for (double placed : follower.placed)
            if (placed > run.from && placed < run.to) {
                const auto at = std::lower_bound(run.clocks.begin(), run.clocks.end(), placed,
                    [](const auto& c, double time) { return c.first < time; });
                settling.push_back(
                    { placed, placed + kSettleBeats * beatAfter(std::size_t(at - run.clocks.begin())), 0 });
            }
        for (std::size_t i = 2; i < run.clocks.size(); ++i) {
            const double interval = run.clocks[i].first - run.clocks[i - 1].first;
            const double before = run.clocks[i - 1].first - run.clocks[i - 2].first;
            if (before > 0 && interval > 4 * before) {
                const double off = (interval - before) / (24 * before);
                settling.push_back({ run.clocks[i - 1].first, run.clocks[i].first + kSettleBeats * beatAfter(i), off });
                ++keeping.pauses;
                trace << "; paused " << std::round(interval / 1e3) << " ms at beat " << run.clocks[i].second << " ("
                      << std::round(off * 1000) / 1000 << " beats off)";
            } else if (i >= 12 && i + 12 < run.clocks.size()) {
                // A new tempo from here (the half beat after it a tenth faster or slower than the half beat
                // before): the song lags it while it measures it.
                const double earlier = run.clocks[i].first - run.clocks[i - 12].first;
                const double later = run.clocks[i + 12].first - run.clocks[i].first;
                if (std::abs(later - earlier) > 0.1 * earlier)
                    settling.push_back({ run.clocks[i].first, run.clocks[i].first + kSettleBeats * 2 * later, 0 });
            }
        }
        // The clock's most uneven interval, where it did not pause.
        double uneven = 1, unevenAt = 0;
        for (std::size_t i = 2; i < run.clocks.size(); ++i) {
            const double interval = run.clocks[i].first - run.clocks[i - 1].first;
            const double before = run.clocks[i - 1].first - run.clocks[i - 2].first;
            if (before > 0 && interval <= 4 * before && interval / before > uneven)
                uneven = interval / before, unevenAt = run.clocks[i].second;
        }
        trace << "; its most uneven clock came " << std::round(uneven * 100) / 100
              << " times the interval before it, at beat " << unevenAt;
        std::size_t judged = 0, uncertain = 0;
        double lastJudged = -1, uncovered = 0, uncoveredAt = 0;
        // The end of the settling the run is in at a time, or -1.
        const auto settledAt = [&](double time) {
            double end = -1;
            for (const Settling& s : settling)
                if (time >= s.from && time < s.to)
                    end = std::max(end, s.to);
            return end;
        };
        const auto cover = [&](double from, double to) {
            if (to - from > uncovered)
                uncovered = to - from, uncoveredAt = from - run.from;
        };
        trace << "; the song's place less the clock's @ the tempo it followed:";
        for (const Follower::Sample& sample : follower.samples) {
            if (sample.microseconds <= run.from || sample.microseconds > run.to)
                continue;
            if (sample.spread > kUncertain) {
                ++uncertain;
                continue;
            }
            const double miss = sample.beats - HeardClock::at(run, sample.microseconds);
            const double settledBy = settledAt(sample.microseconds);
            if (settledBy >= 0) {
                for (const Settling& s : settling)
                    if (s.off > 0 && sample.microseconds >= s.from && sample.microseconds < s.to && sample.following
                        && std::abs(miss) > s.off + tolerance) {
                        ++keeping.overshot;
                        trace << " overshot " << std::round(miss * 1000) / 1000 << "@" << sample.tempo;
                    }
                if (lastJudged >= 0)
                    cover(lastJudged, std::min(sample.microseconds, settledBy));
                lastJudged = -1;
                continue;
            }
            if (lastJudged < 0) {
                // The judged stretch began where the settling before it ended.
                double began = run.from;
                for (const Settling& s : settling)
                    if (s.to <= sample.microseconds)
                        began = std::max(began, s.to);
                lastJudged = began;
            }
            cover(lastJudged, sample.microseconds);
            lastJudged = sample.microseconds;
            ++keeping.judged;
            keeping.worst = std::max(keeping.worst, std::abs(miss));
            keeping.notFollowing += !sample.following;
            keeping.outOfStep += std::abs(miss) > tolerance;
            if (judged++ % 10 == 0 || std::abs(miss) > tolerance)
                trace << " " << std::round(miss * 1000) / 1000 << "@" << sample.tempo
                      << (sample.following ? "" : " (not following)");
        }
        if (lastJudged >= 0)
            cover(lastJudged, run.to);
        double settledEnd = run.from;
        for (const Settling& s : settling)
            settledEnd = std::max(settledEnd, s.to);
        if (judged < 5 || uncovered > kUncovered) {
            ++keeping.unjudged;
            trace << "; NOT JUDGED: " << judged << " samples judged (" << uncertain
                  << " set aside as uncertain), none for " << std::round(uncovered / 1e3) << " ms from "
                  << std::round(uncoveredAt / 1e3) << " ms into the run"
                  << (settledEnd >= run.to ? " (the song was still settling at its end)" : "");
            for (const HoldUps::HoldUp& holdUp : follower.holdUps())
                if (holdUp.microseconds < run.to && holdUp.microseconds + holdUp.length > run.from)
                    trace << "; the main thread took no sample for " << std::round(holdUp.length / 1e3) << " ms from "
                          << std::round((holdUp.microseconds - run.from) / 1e3) << " ms:" << holdUp.where;
        }
        trace << "\n";
    }
    keeping.trace = trace.str();
    return keeping;
}

// A tenth of a beat.
constexpr double kInStep = 0.1;

// The song left the state (playing, or following) within [earliest, latest] microseconds after `after`, as
// the last sample in it tells. Else it says when the next sample was taken and, where the main thread took no
// sample for a while there, what held it up: a run that was not sampled near the moment cannot be judged.
testing::AssertionResult LeftBetween(
    const Follower& follower, bool Follower::Sample::*state, double after, double earliest, double latest)
{
    const auto last = std::find_if(follower.samples.rbegin(), follower.samples.rend(),
        [&](const Follower::Sample& sample) { return sample.*state; });
    if (last == follower.samples.rend())
        return testing::AssertionFailure() << "no sample was in the state";
    const double from = last->microseconds - after;
    if (from >= earliest && from <= latest)
        return testing::AssertionSuccess();
    const auto next = last.base();
    const double to = next != follower.samples.end() ? next->microseconds - after : from;
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the last sample in it was " << std::round(from / 1e3) << " ms after, not within "
            << std::round(earliest / 1e3) << " to " << std::round(latest / 1e3) << " ms; the next one "
            << std::round(to / 1e3) << " ms after"
            << (next != follower.samples.end() && next->spread > 0
                       ? " (its time uncertain: not read with the cycle it played in)"
                       : "");
    for (const HoldUps::HoldUp& holdUp : follower.holdUps())
        if (holdUp.microseconds - after < to && holdUp.microseconds + holdUp.length - after > from)
            failure << "; the main thread took no sample for " << std::round(holdUp.length / 1e3) << " ms from "
                    << std::round((holdUp.microseconds - after) / 1e3) << " ms:" << holdUp.where;
    return failure;
}

// Last: whether the last run is judged too (not where the test ended its program mid-run).
void ExpectKeptInStep(const Follower& follower, const HeardClock& clock, std::size_t runs, bool last = true)
{
    ASSERT_GE(clock.runs().size(), runs) << "runs of the clock the listener heard";
    const Keeping keeping = Judge(follower, clock, kInStep, last);
    EXPECT_EQ(keeping.unjudged, 0u) << keeping.trace;
    EXPECT_EQ(keeping.notFollowing, 0u) << keeping.trace;
    EXPECT_EQ(keeping.outOfStep, 0u) << "the worst " << keeping.worst << " beats off\n" << keeping.trace;
    EXPECT_EQ(keeping.overshot, 0u) << keeping.trace;
}

// The server waits for every client in every cycle, so that no message is lost to a client that a loaded
// machine ran late: the programs ended here close their clients as they go (a client that vanished
// without closing would hold such a server up for seconds).
using SyncFollowing = miditest::JackServerTest;

TEST_F(SyncFollowing, AProgramEndedMidSongIsLetGoAndTheNextProgramsStartIsFollowed)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    {
        Program first = ClockSender("firstprogram", { "start", "clocks:100:2", "clocks:140:2", "clocks:120:400" });
        ASSERT_TRUE(Hears(listener, first, "^firstprogram:out$"));
        ASSERT_TRUE(follower.runUntil([&] { return follower.following() && follower.playhead() >= 9.0; }))
            << "the song followed the first program";
        first.end(SIGTERM);
    }
    ASSERT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "the song stopped";
    follower.runFor(100ms);
    const double lastClock = HeardClock(listener.heard()).last();
    EXPECT_FALSE(follower.configuration->syncedToMIDIClock());
    EXPECT_NEAR(follower.playhead(), lastClock, 1.0 / 24 + 1e-6) << "stopped where the clock was";
    EXPECT_EQ(follower.document->lost, 1);

    // The machine's own clock program, driven by the server's transport.
    {
        Program third({ "jack_midi_clock", "-b", "130", "-B" }, Program::Start::kAtOnce, "cannot activate client");
        ASSERT_TRUE(Hears(listener, third, "^jack_midi_clock:")) << "(package jack-midi-clock)";
        ASSERT_TRUE(listener.rewindTransport());
        listener.startTransport();
        EXPECT_TRUE(follower.runUntil([&] { return follower.following() && follower.playhead() >= 4.0; }))
            << "the song followed the next program";
        listener.stopTransport();
        EXPECT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "its Stop stopped the song";
        third.end(SIGINT);
    }

    // The first program back, with a port of its own: its clock runs while it is stopped (the song measures
    // its tempo), it places the song at beat 16, continues and stops.
    {
        Program back = ClockSender("firstprogram", { "clocks:90:2", "position:64", "continue", "clocks:90:3", "stop" });
        ASSERT_TRUE(Hears(listener, back, "^firstprogram:out$"));
        EXPECT_TRUE(follower.runUntil([&] { return follower.following(); })) << "the returning program was followed";
        EXPECT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "its Stop stopped the song";
        follower.runFor(100ms);
        EXPECT_NEAR(follower.playhead(), 19.0, 1.0 / 24 + 1e-6);
    }
    EXPECT_EQ(follower.document->lost, 1);
    ExpectKeptInStep(follower, HeardClock(listener.heard()), 3);
}

TEST_F(SyncFollowing, AProgramThatFallsSilentIsLetGoAfterThreeBeatsAtItsSlowestTempo)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    // Three beats at 120 BPM are 1.5 s, at 150 BPM 1.2 s. The song plays on through the silence, at about
    // 150 BPM. After the silence the program stops, its clock runs on while it is stopped (the song measures
    // its tempo), and it starts again.
    Program sender = ClockSender("silentprogram",
        { "start", "clocks:120:4", "clocks:150:1", "silence:2500", "stop", "clocks:110:2", "start", "clocks:110:4",
            "stop" });
    ASSERT_TRUE(Hears(listener, sender, "^silentprogram:out$"));
    ASSERT_TRUE(follower.runUntil([&] { return follower.following(); }));
    ASSERT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "the song stopped";
    const HeardClock silent(listener.heard());
    ASSERT_EQ(silent.runs().size(), 1u);
    const double lastClock = silent.runs().back().to;
    EXPECT_NEAR(follower.playhead(), silent.last(), 1.0 / 24 + 1e-6) << "stopped where the clock was";
    EXPECT_TRUE(follower.runUntil([&] { return follower.document->lost > 0; })) << "the user was told";
    // Let go three beats at 120 BPM after the last clock, before the program's Stop 2.5 s after it.
    EXPECT_TRUE(LeftBetween(follower, &Follower::Sample::playing, lastClock, 1.3e6, 2.5e6))
        << "the song played on for three beats at 120 BPM";

    // The program starts again: it is followed, and its Stop stops the song.
    EXPECT_TRUE(follower.runUntil([&] { return follower.following(); }));
    EXPECT_TRUE(follower.runUntil([&] { return !follower.playing(); }));
    EXPECT_EQ(follower.document->lost, 1);
    ExpectKeptInStep(follower, HeardClock(listener.heard()), 2);
}

// A server that the machine does not run for longer than the silence that lets a clock go (three beats,
// 1.5 s at 120 BPM) heard nothing in that while: the followed program was not silent, and the song follows
// its clock on to its Stop, back in step within two beats.
TEST_F(SyncFollowing, AServerHeldStillIsNoSilenceOfTheFollowedClock)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    Program sender = ClockSender("heldprogram", { "start", "clocks:120:16", "stop" });
    ASSERT_TRUE(Hears(listener, sender, "^heldprogram:out$"));
    ASSERT_TRUE(follower.runUntil([&] { return follower.following() && follower.playhead() >= 2.0; }));
    Server().Pause(2s);
    follower.upset();
    ASSERT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "the program's Stop stopped the song";
    follower.runFor(100ms);
    EXPECT_EQ(follower.document->lost, 0) << "the user was told the clock was lost";
    EXPECT_NEAR(follower.playhead(), 16.0 + 1.0 / 24, 1.0 / 24 + 1e-6) << "followed to the program's Stop";
    ExpectKeptInStep(follower, HeardClock(listener.heard()), 1);
}

// A program that stalls and goes on where its clock was (for 0.5 and 1 s at 110 BPM, and 2 s at 80 BPM, each
// shorter than three of its beats): the song played on meanwhile, and within two beats it is back within a
// tenth of a beat of the clock without passing it by more than the stall put it off.
TEST_F(SyncFollowing, AStalledProgramIsFollowedBackIntoStepWithinTwoBeats)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    Program sender = ClockSender("stallingprogram",
        { "start", "clocks:110:4", "silence:500", "clocks:110:4", "silence:1000", "clocks:110:4", "stop", "start",
            "clocks:80:3", "silence:2000", "clocks:80:4", "stop" });
    ASSERT_TRUE(Hears(listener, sender, "^stallingprogram:out$"));
    ASSERT_TRUE(follower.runUntil([&] { return follower.following(); }));
    ASSERT_TRUE(follower.runUntil([&] {
        const auto heard = listener.heard();
        return std::count_if(heard.begin(), heard.end(), [](const auto& event) { return event.status == 0xFC; }) == 2;
    }));
    ASSERT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "the program's Stop stopped the song";
    EXPECT_EQ(follower.document->lost, 0) << "no stall was taken for the clock lost";
    const HeardClock clock(listener.heard());
    const Keeping keeping = Judge(follower, clock, kInStep);
    EXPECT_EQ(keeping.pauses, 3u) << keeping.trace;
    ExpectKeptInStep(follower, clock, 2);
}

// Programs started one after another at 30, 90, 130 and 200 BPM: each is followed at its own tempo from its
// first beats, whatever tempo the one before it left. The last falls silent without a Stop, its client
// staying, as a frozen program's would: it is let go after three of its own beats (0.9 s), not after three
// of the slow first one's (6 s).
TEST_F(SyncFollowing, EachStartIsFollowedAtItsOwnTempoAndASilentProgramIsLetGoAfterThreeOfItsBeats)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    Program sender = ClockSender("startingprogram",
        { "start", "clocks:30:3", "stop", "silence:300", "start", "clocks:90:5", "stop", "silence:300", "start",
            "clocks:130:6", "stop", "silence:300", "start", "clocks:200:8" });
    ASSERT_TRUE(Hears(listener, sender, "^startingprogram:out$"));
    ASSERT_TRUE(follower.runUntil([&] { return follower.document->lost > 0; })) << "the silent program was let go";
    const HeardClock clock(listener.heard());
    ASSERT_EQ(clock.runs().size(), 4u);
    const double lastClock = clock.runs().back().to;
    EXPECT_TRUE(LeftBetween(follower, &Follower::Sample::following, lastClock, 0.85e6, 3e6))
        << "followed for three of its beats of its silence, and let go then";
    ExpectKeptInStep(follower, clock, 4);
}

TEST_F(SyncFollowing, RelocationsOfTheFollowedProgramAreFollowedHoweverTheyArrive)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    // Stop, song position and Continue at one frame, then a millisecond apart; a song position alone while
    // its clock runs; junk bytes, then a song position with junk after it in one event.
    Program sender = ClockSender("relocatingprogram",
        { "clocks:110:2", "start", "clocks:110:4", "relocate:16:0", "clocks:110:4", "relocate:48:1", "clocks:110:4",
            "position:96", "clocks:110:4", "bytes:12,99,45,F4,07", "clocks:110:1", "bytes:F2,00,01,12,45,F9,99",
            "clocks:110:4", "stop" });
    ASSERT_TRUE(Hears(listener, sender, "^relocatingprogram:out$"));
    ASSERT_TRUE(follower.runUntil([&] { return follower.following(); }));
    // Its two relocations and its last Stop.
    ASSERT_TRUE(follower.runUntil([&] {
        const auto heard = listener.heard();
        return std::count_if(heard.begin(), heard.end(), [](const auto& event) { return event.status == 0xFC; }) == 3;
    }));
    ASSERT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "the program's Stop stopped the song";
    follower.runFor(200ms);
    EXPECT_FALSE(follower.playing());
    EXPECT_NEAR(follower.playhead(), 36.0 + 1.0 / 24, 1.0 / 24 + 1e-6);
    EXPECT_EQ(follower.document->lost, 0);
    ExpectKeptInStep(follower, HeardClock(listener.heard()), 5);
}

TEST_F(SyncFollowing, ThisProgramFollowsASecondCopyOfItselfThroughItsLocates)
{
    Follower follower;
    JackMIDIPeer listener("followlistener");
    // At 110 BPM, set back from beat 5 to beat 1 each time it gets there.
    Program copy({ MIDDLEMAN_SYNC_PLAYER, "110", "5", "1" });
    ASSERT_TRUE(Hears(listener, copy, "^Tessaryn MIDI Client-[0-9]+:Tessaryn Sync Source$"));
    ASSERT_TRUE(follower.runUntil([&] { return follower.following(); })) << "the song followed the copy";
    // Set back three times: each time it sends Stop, a song position and Continue.
    ASSERT_TRUE(follower.runUntil([&] {
        const auto heard = listener.heard();
        return std::count_if(heard.begin(), heard.end(), [](const auto& event) { return event.status == 0xF2; }) >= 3;
    }));
    follower.runFor(1500ms);
    copy.end(SIGTERM);
    EXPECT_TRUE(follower.runUntil([&] { return !follower.playing(); })) << "the song stopped with the copy";
    EXPECT_FALSE(follower.configuration->syncedToMIDIClock());
    // The last run is cut short where the copy is ended, however far it got.
    ExpectKeptInStep(follower, HeardClock(listener.heard()), 4, false);
}

} // namespace
} // namespace middlemantest
