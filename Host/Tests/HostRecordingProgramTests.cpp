// The single-take recording window in the host program, once for real on a virtual X server and
// a JACK server, driven by the keyboard through xdotool: Ctrl+R opens the window over the song,
// Alt+R records from the test's source client (chosen in the program's defaults) while the song
// plays, a screenshot is taken while it records, Alt+S stops and Return offers the take to the
// song, which is saved with it; killed while it records, the program keeps the recording at its
// next start. The recorded file is read back with libsndfile: every frame is the source's, one
// after the other, so its frame count is the span of the source it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <jack/jack.h>
#include <sndfile.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "Document/Envelope.h"
#include "Document/EnvelopePoint.h"
#include "Document/LoopModel.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
#include "Host/Tests/HostSongFiles.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

// The source plays a ramp that names each frame: frame f has the value of f modulo the period,
// far enough apart to be told from the next through a 24-bit file and the input gain.
constexpr int kRampPeriod = 1 << 16;
float rampValue(std::uint64_t frame)
{
    return (float(frame % kRampPeriod) - kRampPeriod / 2) / float(kRampPeriod) * 0.5f;
}
int rampFrame(double value)
{
    const long frame = std::lround(value / 0.5 * kRampPeriod + kRampPeriod / 2);
    return int(((frame % kRampPeriod) + kRampPeriod) % kRampPeriod);
}

// A JACK client with two output ports: the ramp on the left, its negative on the right. Like
// another program's output it counts the frames it played, so a cycle the server skips loses
// nothing from its stream, and the recording must hold every frame of it.
class RampSource {
public:
    RampSource()
    {
        jack_status_t status {};
        m_client = jack_client_open("source", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_ports[0] = jack_port_register(m_client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        m_ports[1] = jack_port_register(m_client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(m_client, &RampSource::Process, this);
        jack_set_xrun_callback(
            m_client,
            [](void* context) {
                static_cast<RampSource*>(context)->m_lateCycles.fetch_add(1);
                return 0;
            },
            this);
        if (jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~RampSource()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    bool isRunning() const { return m_client != nullptr; }
    // The first frame of the cycle played last.
    std::uint64_t lastCycleFrame() const { return m_lastCycleFrame.load(); }
    // Waits until it has played a cycle beyond the frame, for as long as the server plays: a loaded
    // machine may run a server that waits for every client far slower than real time.
    ::testing::AssertionResult playsPast(std::uint64_t frame) const
    {
        if (testsupport::waitUntilWhileProgressing(
                [this, frame] { return lastCycleFrame() > frame; }, [this] { return lastCycleFrame(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the server played no cycle for " << testsupport::kStillPatience.count() << " ms, the last at frame "
            << lastCycleFrame() << ", short of frame " << frame;
    }
    // How many cycles the server ran late, or went on without a client that was not done.
    int lateCycles() const { return m_lateCycles.load(); }
    // The first ramp frames of the cycles this source was late for: it began after the server had
    // moved past its cycle, or was still writing when the next cycle was due. A client after it may
    // then have read its ports while it wrote them, or before.
    std::vector<std::uint64_t> lateCycleFrames() const
    {
        const std::size_t count = std::min(m_lateCount.load(), kLateCapacity);
        return { m_lateAt, m_lateAt + count };
    }
    // Whether the server still lists a port of a client of that name (or of one JACK named after it).
    bool serverListsPortsOf(const std::string& client) const
    {
        const char** ports = jack_get_ports(m_client, (client + ".*:").c_str(), nullptr, 0);
        const bool listed = ports && ports[0];
        jack_free(ports);
        return listed;
    }

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<RampSource*>(context);
        const std::uint64_t first = self->m_played;
        jack_nframes_t cycleFrame = 0;
        jack_time_t start = 0;
        jack_time_t next = 0;
        float period = 0.0f;
        const bool timed = jack_get_cycle_times(self->m_client, &cycleFrame, &start, &next, &period) == 0;
        auto* left = static_cast<float*>(jack_port_get_buffer(self->m_ports[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->m_ports[1], frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            left[f] = rampValue(first + f);
            right[f] = -left[f];
        }
        self->m_played = first + frames;
        self->m_lastCycleFrame.store(first);
        const bool late = !timed || (self->m_timed && cycleFrame != self->m_nextServerFrame) || jack_get_time() > next;
        self->m_timed = timed;
        self->m_nextServerFrame = cycleFrame + frames;
        if (late) {
            const std::size_t count = self->m_lateCount.load();
            if (count < kLateCapacity)
                self->m_lateAt[count] = first;
            self->m_lateCount.store(count + 1);
        }
        return 0;
    }

    static constexpr std::size_t kLateCapacity = 4096;

    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = { nullptr, nullptr };
    std::uint64_t m_played = 0; // the process callback's own
    bool m_timed = false;
    jack_nframes_t m_nextServerFrame = 0;
    std::atomic<std::uint64_t> m_lastCycleFrame { 0 };
    std::atomic<int> m_lateCycles { 0 };
    std::uint64_t m_lateAt[kLateCapacity] = {};
    std::atomic<std::size_t> m_lateCount { 0 };
};

// A plain recorder beside the program on the same server: two input ports listening to the source's,
// keeping every frame the server hands it (left and right) into room made beforehand. What it heard
// is what the server delivered to a client that does nothing else.
class PlainListener {
public:
    explicit PlainListener(std::size_t frames)
        : m_left(frames)
        , m_right(frames)
    {
        jack_status_t status {};
        m_client = jack_client_open("listener", JackNoStartServer, &status);
        if (!m_client)
            return;
        m_ports[0] = jack_port_register(m_client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        m_ports[1] = jack_port_register(m_client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(m_client, &PlainListener::Process, this);
        if (jack_activate(m_client) != 0) {
            jack_client_close(m_client);
            m_client = nullptr;
        }
    }
    ~PlainListener()
    {
        if (m_client)
            jack_client_close(m_client);
    }
    bool listensTo(const std::string& source)
    {
        const std::string name = jack_get_client_name(m_client);
        return m_client && jack_connect(m_client, (source + ":left").c_str(), (name + ":left").c_str()) == 0
            && jack_connect(m_client, (source + ":right").c_str(), (name + ":right").c_str()) == 0;
    }
    // Stops keeping frames; what was kept stays.
    void stop() { m_stopped.store(true); }
    std::size_t frames() const { return m_count.load(); }
    double left(std::size_t frame) const { return m_left[frame]; }
    double right(std::size_t frame) const { return m_right[frame]; }
    // The cycles the server ran without this listener: their frames never reached it.
    int missedCycles() const { return m_missed.load(); }

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<PlainListener*>(context);
        if (self->m_stopped.load())
            return 0;
        const jack_nframes_t cycle = jack_last_frame_time(self->m_client);
        if (self->m_heard && cycle != self->m_next)
            self->m_missed.fetch_add(1);
        self->m_heard = true;
        self->m_next = cycle + frames;
        const auto* left = static_cast<const float*>(jack_port_get_buffer(self->m_ports[0], frames));
        const auto* right = static_cast<const float*>(jack_port_get_buffer(self->m_ports[1], frames));
        std::size_t count = self->m_count.load();
        for (jack_nframes_t f = 0; f < frames && count < self->m_left.size(); ++f, ++count) {
            self->m_left[count] = left[f];
            self->m_right[count] = right[f];
        }
        self->m_count.store(count);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = { nullptr, nullptr };
    std::vector<float> m_left;
    std::vector<float> m_right;
    std::atomic<std::size_t> m_count { 0 };
    std::atomic<bool> m_stopped { false };
    std::atomic<int> m_missed { 0 };
    bool m_heard = false;
    jack_nframes_t m_next = 0;
};

struct SoundFile {
    int channels = 0;
    int rate = 0;
    std::vector<double> samples;
    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};

SoundFile readSoundFile(const fs::path& path)
{
    SoundFile file;
    SF_INFO info {};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound)
        return file;
    file.channels = info.channels;
    file.rate = info.samplerate;
    file.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    file.samples.resize(
        std::size_t(sf_readf_double(sound, file.samples.data(), info.frames)) * std::size_t(info.channels));
    sf_close(sound);
    return file;
}

// The program under test on its virtual X server, recording from the ramp source through a JACK
// server into a folder of the test, over a song saved in the test's folder: 120 BPM, and looping
// its first four beats (two seconds) when the song has a loop.
class RecordingRig {
public:
    explicit RecordingRig(uitest::XvfbServer& server, bool withLoop)
    {
        {
            foundation::Ref<LoopModel> song = LoopModel::create();
            song->createPattern("Main", 0);
            song->createRowWithName("Track 1", 0);
            Envelope* tempo = song->tempoEnvelope();
            tempo->removeAllObjects();
            tempo->addObject(EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, 120.0f).get());
            song->updateTempoMap();
            if (withLoop)
                song->setLoopRange({ 0.0, 4.0 });
            hosttest::writeSongFile(songFile, *song);
        }
        foundation::PropertyList defaults = foundation::PropertyList::dictionary();
        defaults.set("LoopInputDeviceNameKey", foundation::PropertyList("source"));
        defaults.set("LoopDefaultRecordingPathKey", foundation::PropertyList(recordings.string()));
        fs::create_directories(settings / "tessaryn");
        // Under the program's identifier, or its file's name when it runs without its bundle.
        for (const char* domain : { "com.orvane.TessarynHost.plist", "tessaryn-host.plist" })
            foundation::PropertyListSerialization::writeFile(
                defaults, settings / "tessaryn" / domain, foundation::PropertyListSerialization::Format::XML);

        environment = server.programEnvironment(settings.path());
        environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("jack"));
        environment.insert(QStringLiteral("TESSARYN_MIDI_BACKEND"), QStringLiteral("loopback"));
        // Whatever the program would put in a home folder stays in the test's.
        fs::create_directories(data / "home");
        environment.insert(QStringLiteral("HOME"), QString::fromStdString((data / "home").string()));
        m_display = server.display();
    }

    // Starts the program on the song and opens a recording window with its keys over the song's
    // window: the recording window, empty when either did not show (the program's errors say why).
    QString startWithWindow(QProcess& program, const QString& keys, const QString& title, QString& songWindow) const
    {
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
        if (!program.waitForStarted(uitest::kPatienceMilliseconds))
            return {};
        songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
        if (songWindow.isEmpty())
            return {};
        xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", keys });
        return xdotool({ "search", "--sync", "--onlyvisible", "--name", title });
    }
    QString xdotool(const QStringList& arguments) const
    {
        return uitest::runXdotool(environment, arguments).split('\n').value(0);
    }
    bool windowIsGone(const QString& title) const
    {
        return uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", title }, false).isEmpty();
    }
    void shoot(const char* name) const
    {
        const QString output = uitest::screenshotFolder() + "/" + name;
        QFile::remove(output);
        QProcess grab;
        grab.setProcessEnvironment(environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-i", QString::fromStdString(m_display), "-frames:v", "1",
                output });
        EXPECT_TRUE(grab.waitForFinished(uitest::kPatienceMilliseconds));
        EXPECT_FALSE(QImage(output).isNull()) << grab.readAllStandardError().toStdString();
    }
    std::string savedSong() const
    {
        std::ifstream saved(songFile, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    }

    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    const fs::path songFile = data / "Session.tsong";
    const fs::path recordings = data / "Recordings";
    QProcessEnvironment environment;

private:
    std::string m_display;
};

TEST(HostRecording, ATakeRecordedInTheSingleTakeWindowHoldsTheSourceAndIsPlacedInTheSong)
{
    UITEST_START_XVFB(server);
    // The server waits for every client in every cycle, so no client is late for one however
    // loaded the machine is.
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    RampSource source;
    ASSERT_TRUE(source.isRunning());
    RecordingRig rig(server, false);
    const fs::path& recordings = rig.recordings;
    auto xdotool = [&](const QStringList& arguments) { return rig.xdotool(arguments); };
    auto shoot = [&](const char* name) { rig.shoot(name); };
    auto savedSong = [&] { return rig.savedSong(); };

    QProcess program;
    QString songWindow;
    const QString window = rig.startWithWindow(program, "ctrl+r", "^Record a Take$", songWindow);
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    shoot("host-recording-ready.png");

    // The source plays two seconds more before the recording stops (the file is made under a
    // hidden name and takes its own once it is complete).
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+r" });
    const fs::path take = recordings / "Session Recording 1.aiff";
    const std::uint64_t pressed = source.lastCycleFrame();
    EXPECT_TRUE(source.playsPast(pressed + 2 * 44100));
    shoot("host-recording-recording.png");
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+s" });
    shoot("host-recording-recorded.png");
    // OK offers the take to the song; the window closes.
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "Return" });
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.windowIsGone("^Record a Take$"); }, testsupport::kPatience));
    shoot("host-recording-placed.png");
    const std::uint64_t afterStop = source.lastCycleFrame();
    // The song is saved with the take in it.
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return savedSong().find("Session Recording 1.aiff") != std::string::npos; }, testsupport::kPatience))
        << "the take is placed in the song";
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;

    const SoundFile file = readSoundFile(take);
    ASSERT_EQ(file.channels, 2) << take;
    EXPECT_EQ(file.rate, 44100);
    // The two seconds the source played while the window recorded, and no frame from after it stopped.
    ASSERT_GE(file.frames(), 44100u * 3 / 2);
    EXPECT_LE(file.frames(), afterStop - pressed);
    // Each frame is the source's next one, in both channels: none missing, none added, no silence.
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const double left = file.samples[2 * i];
        const double right = file.samples[2 * i + 1];
        if (std::abs(left + right) > 1e-5
            || (i > 0 && rampFrame(left) != (rampFrame(file.samples[2 * i - 2]) + 1) % kRampPeriod))
            ++breaks;
    }
    EXPECT_EQ(breaks, 0u) << "frames of the source missing, added or torn";
}

// The program is killed (SIGKILL) while it records: what reached the disk stays in the recording's
// file, which has a (hidden) name of its own beside the recording's while it is written. Started
// again, the program makes it a finished file under the recording's name and says so in an alert
// before anything else. The file holds the source's frames in order, as many as its sizes say, and
// at least the second and a half that had reached the disk before the program was killed. The
// server goes on without a late client, so the frames are judged against what it delivered: a plain
// listener beside the program hears the source too, and a frame out of the source's order is the
// program's fault unless the server handed out torn or stale frames there (the listener heard some,
// or the source was late for that cycle). A break the run cannot judge fails it, saying why.
TEST(HostRecording, ARecordingWhoseProgramIsKilledIsKeptAtTheNextStart)
{
    UITEST_START_XVFB(server);
    // A server that goes on without a late client: one that waits for every client would wait for
    // the killed program's for good.
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kGoOnWithoutLateClients);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    RampSource source;
    ASSERT_TRUE(source.isRunning());
    PlainListener listener(44100u * 60);
    ASSERT_TRUE(listener.listensTo("source"));
    RecordingRig rig(server, false);
    const fs::path take = rig.recordings / "Session Recording 1.aiff";
    const auto hiddenRecordings = [&] {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(rig.recordings, error))
            if (entry.path().filename().string().rfind(".Session Recording 1.aiff.recording-", 0) == 0)
                found.push_back(entry.path());
        return found;
    };

    int lateBeforeKill = 0;
    {
        QProcess program;
        QString songWindow;
        const QString window = rig.startWithWindow(program, "ctrl+r", "^Record a Take$", songWindow);
        ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
        rig.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+r" });
        // Two seconds of the source, the file growing under its own name meanwhile.
        const std::uint64_t pressed = source.lastCycleFrame();
        ASSERT_TRUE(source.playsPast(pressed + 2 * 44100));
        ASSERT_EQ(hiddenRecordings().size(), 1u) << "the recording has a name while it is written";
        // A second and a half of 24-bit stereo behind the header has reached the disk.
        const fs::path written = hiddenRecordings().front();
        ASSERT_TRUE(testsupport::waitUntil([&] { return fs::file_size(written) > 44100u * 6 * 3 / 2 + 4096; }));
        EXPECT_FALSE(fs::exists(take));
        lateBeforeKill = source.lateCycles();
        program.kill();
        listener.stop();
        ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    }
    const std::uintmax_t left = fs::file_size(hiddenRecordings().front());
    // The server has let go of the killed program's clients.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !source.serverListsPortsOf("Tessaryn"); }));

    QProcess program;
    program.setProcessEnvironment(rig.environment);
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(rig.songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    // The alert stands before the song's window, the recording already in place.
    QString alert;
    const QString pid = QString::number(program.processId());
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const QStringList windows = uitest::runXdotool(
            rig.environment, { "search", "--all", "--onlyvisible", "--pid", pid, "--name", "." }, false)
                                        .split('\n', Qt::SkipEmptyParts);
        for (const QString& each : windows)
            if (!rig.xdotool({ "getwindowname", each }).startsWith("Session"))
                alert = each;
        return !alert.isEmpty();
    })) << program.readAllStandardError().toStdString()
        << " windows: "
        << uitest::runXdotool(
               rig.environment, { "search", "--all", "--onlyvisible", "--pid", pid, "--name", "." }, false)
               .toStdString()
        << " all: "
        << uitest::runXdotool(rig.environment, { "search", "--onlyvisible", "--name", "." }, false).toStdString()
        << " hidden " << hiddenRecordings().size() << " take " << fs::exists(take);
    rig.shoot("host-recording-kept.png");
    EXPECT_TRUE(fs::exists(take));
    EXPECT_TRUE(hiddenRecordings().empty());
    rig.xdotool({ "windowfocus", "--sync", alert, "key", "--clearmodifiers", "Return" });
    const QString songWindow = rig.xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << program.readAllStandardError().toStdString();
    rig.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;

    const SoundFile file = readSoundFile(take);
    ASSERT_EQ(file.channels, 2) << take;
    EXPECT_EQ(file.rate, 44100);
    ASSERT_GE(file.frames(), 44100u * 3 / 2);
    EXPECT_LE(file.frames() * 6, left) << "no more frames than the file held";
    // Each frame is one of the source's, in both channels, after the one before; a cycle a loaded
    // machine made the program miss is the only gap, and frames out of order stand only where the
    // server handed out torn or stale ones.
    const auto outOfOrder = [](double left, double right, double before, bool first) {
        const int step = first ? 1 : (rampFrame(left) - rampFrame(before) + kRampPeriod) % kRampPeriod;
        return std::abs(left + right) > 1e-5 || std::abs(left - rampValue(std::uint64_t(rampFrame(left)))) > 1e-6
            || step == 0 || step > kRampPeriod / 2;
    };
    // The ramp frames about which the server handed out torn or stale frames (a cycle either side),
    // and those about which the listener itself missed cycles (there it cannot tell).
    constexpr int kCycle = 256;
    std::vector<int> disturbed;
    std::vector<int> unheard;
    for (const std::uint64_t frame : source.lateCycleFrames())
        disturbed.push_back(int(frame % kRampPeriod));
    ASSERT_GT(listener.frames(), file.frames()) << "the listener heard the whole recording";
    for (std::size_t j = 1, good = 0; j < listener.frames(); ++j) {
        if (outOfOrder(listener.left(j), listener.right(j), listener.left(good), false)) {
            disturbed.push_back(rampFrame(listener.left(good)));
            continue;
        }
        if ((rampFrame(listener.left(j)) - rampFrame(listener.left(good)) + kRampPeriod) % kRampPeriod != 1)
            unheard.push_back(rampFrame(listener.left(good)));
        good = j;
    }
    const auto near = [](const std::vector<int>& frames, int frame) {
        return std::any_of(frames.begin(), frames.end(), [frame](int at) {
            const int distance = std::abs(frame - at);
            return std::min(distance, kRampPeriod - distance) <= 2 * kCycle;
        });
    };
    std::size_t excused = 0;
    std::vector<std::string> unjudged;
    std::vector<std::string> faults;
    for (std::size_t i = 0, good = 0; i < file.frames(); ++i) {
        if (!outOfOrder(file.samples[2 * i], file.samples[2 * i + 1], file.samples[2 * good], i == 0)) {
            good = i;
            continue;
        }
        const int frame = rampFrame(file.samples[2 * good]);
        const std::string where = "frame " + std::to_string(i) + " of " + std::to_string(file.frames())
            + " (after the source's " + std::to_string(frame) + ", " + std::to_string(file.samples[2 * i]) + "/"
            + std::to_string(file.samples[2 * i + 1]) + ")";
        if (near(disturbed, frame))
            ++excused;
        else if (near(unheard, frame))
            unjudged.push_back(where);
        else
            faults.push_back(where);
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " frames out of the source's order where the server delivered "
                                << "them whole; the first at " << faults.front() << "; " << excused
                                << " excused where it did not (" << disturbed.size() << " disturbed cycles, "
                                << lateBeforeKill << " late before the kill)";
    EXPECT_TRUE(unjudged.empty()) << unjudged.size() << " frames out of order where the listener missed the cycles "
                                  << "too, so that the run cannot be judged there; the first at " << unjudged.front();
}

// The tagging record of a loop file, as the file holds it (big-endian, after the record's own
// 16-bit version): its number of beats and its kind. Read through libsndfile's chunk access;
// absent when the file has none.
struct LoopTags {
    std::uint32_t beats = 0;
    std::int16_t fileType = 0;
};

std::optional<LoopTags> readLoopTags(const fs::path& path)
{
    SF_INFO info {};
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
    if (!sound)
        return std::nullopt;
    std::optional<LoopTags> tags;
    SF_CHUNK_INFO chunk {};
    std::strcpy(chunk.id, "PLbt");
    chunk.id_size = 4;
    if (SF_CHUNK_ITERATOR* found = sf_get_chunk_iterator(sound, &chunk);
        found && sf_get_chunk_size(found, &chunk) == SF_ERR_NO_ERROR && chunk.datalen >= 20) {
        std::vector<unsigned char> bytes(chunk.datalen);
        chunk.data = bytes.data();
        if (sf_get_chunk_data(found, &chunk) == SF_ERR_NO_ERROR) {
            auto at = [&](std::size_t offset) { return std::uint32_t(bytes[offset]); };
            tags = LoopTags { at(6) << 24 | at(7) << 16 | at(8) << 8 | at(9), std::int16_t(at(18) << 8 | at(19)) };
        }
    }
    sf_close(sound);
    return tags;
}

// The multi-take window in the program: Ctrl+Alt+R opens it over the song's loop of two
// seconds, Alt+R records from the source while the song loops (a screenshot while it records),
// Alt+S stops after more than two passes, the second take is chosen in the take list and saved
// as a loop through the save panel (Return takes the suggested name in the recording folder),
// and Escape closes the window, which offers the saved take to the song. The take's file holds
// the continuous recording's frames from two seconds to four, and is tagged as a loop of four
// beats; the saved song holds it.
TEST(HostRecording, TakesRecordedOverTheLoopAreSavedAsTaggedLoopsAndPlacedInTheSong)
{
    UITEST_START_XVFB(server);
    // The server waits for every client in every cycle, so no client is late for one however
    // loaded the machine is.
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    RampSource source;
    ASSERT_TRUE(source.isRunning());
    RecordingRig rig(server, true);

    QProcess program;
    QString songWindow;
    const QString window = rig.startWithWindow(program, "ctrl+alt+r", "^Multi-Take Recording$", songWindow);
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();

    // Five seconds of the source: two whole passes through the loop and half of a third.
    rig.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+r" });
    const std::uint64_t pressed = source.lastCycleFrame();
    EXPECT_TRUE(source.playsPast(pressed + 5 * 44100));
    rig.shoot("host-recording-multi-take-recording.png");
    rig.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+s" });
    rig.shoot("host-recording-multi-take-recorded.png");

    // The take list, its second row, and Save as Loop.
    rig.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+k", "Down" });
    rig.shoot("host-recording-multi-take-chosen.png");
    rig.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+l" });
    const QString panel = rig.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Save Take$" });
    ASSERT_FALSE(panel.isEmpty()) << program.readAllStandardError().toStdString();
    rig.shoot("host-recording-multi-take-save-panel.png");
    rig.xdotool({ "windowfocus", "--sync", panel, "key", "--clearmodifiers", "Return" });
    EXPECT_TRUE(testsupport::waitUntil([&] { return rig.windowIsGone("^Save Take$"); }, testsupport::kPatience));
    rig.shoot("host-recording-multi-take-saved.png");
    // The window closes once the take's file is written.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            if (rig.windowIsGone("^Multi-Take Recording$"))
                return true;
            uitest::runXdotool(
                rig.environment, { "windowfocus", "--sync", window, "key", "--clearmodifiers", "Escape" }, false);
            return false;
        },
        testsupport::kPatience));
    rig.shoot("host-recording-multi-take-placed.png");
    rig.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return rig.savedSong().find("Take 2.aiff") != std::string::npos; }, testsupport::kPatience))
        << "the saved take is placed in the song";
    rig.xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;

    const fs::path recording = rig.recordings / "Session Recording 1.aiff";
    const fs::path take = rig.recordings / "Session Recording 1 Take 2.aiff";
    const SoundFile whole = readSoundFile(recording);
    ASSERT_GE(whole.frames(), 4u * 44100u) << recording << ": at least two passes";
    const SoundFile file = readSoundFile(take);
    ASSERT_EQ(file.channels, 2) << take;
    EXPECT_EQ(file.rate, 44100);
    ASSERT_EQ(file.frames(), 2u * 44100u) << "the second pass through the loop";
    // Past its short fades, every frame is the recording's from two seconds on.
    std::size_t differing = 0;
    for (std::size_t i = 4410; i < file.frames() - 4410; ++i)
        for (std::size_t channel = 0; channel < 2; ++channel)
            if (std::abs(file.samples[2 * i + channel] - whole.samples[2 * (2 * 44100 + i) + channel]) > 1e-6)
                ++differing;
    EXPECT_EQ(differing, 0u);
    const std::optional<LoopTags> tags = readLoopTags(take);
    ASSERT_TRUE(tags) << take << " has no loop tags";
    EXPECT_EQ(tags->beats, 4u);
    EXPECT_EQ(tags->fileType, 1) << "tagged as a loop";
}

} // namespace
