// The single-take recording window in the host program, once for real on a virtual X server and
// a JACK server, driven by the keyboard through xdotool: Ctrl+R opens the window over the song,
// Alt+R records from the test's source client (chosen in the program's defaults) while the song
// plays, a screenshot is taken while it records, Alt+S stops and Return offers the take to the
// song, which is saved with it. The recorded file is read back with libsndfile: every frame is
// the source's, one after the other, so its frame count is the span of the source it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <jack/jack.h>
#include <sndfile.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "Document/LoopModel.h"
#include "Document/SongArchive.h"
#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListSerialization.h"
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

// A JACK client with two output ports: the ramp on the left, its negative on the right.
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

private:
    static int Process(jack_nframes_t frames, void* context)
    {
        auto* self = static_cast<RampSource*>(context);
        const jack_nframes_t first = jack_last_frame_time(self->m_client);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->m_ports[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->m_ports[1], frames));
        for (jack_nframes_t f = 0; f < frames; ++f) {
            left[f] = rampValue(std::uint64_t(first) + f);
            right[f] = -left[f];
        }
        self->m_lastCycleFrame.store(first);
        return 0;
    }

    jack_client_t* m_client = nullptr;
    jack_port_t* m_ports[2] = { nullptr, nullptr };
    std::atomic<std::uint64_t> m_lastCycleFrame { 0 };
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

TEST(HostRecording, ATakeRecordedInTheSingleTakeWindowHoldsTheSourceAndIsPlacedInTheSong)
{
    UITEST_START_XVFB(server);
    testsupport::JackTestServer jack;
    if (!jack.WaitUntilReady())
        GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    RampSource source;
    ASSERT_TRUE(source.isRunning());
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    const fs::path songFile = data / "Session.tsong";
    {
        foundation::Ref<LoopModel> song = LoopModel::create();
        song->createPattern("Main", 0);
        song->createRowWithName("Track 1", 0);
        const auto bytes = SongArchive::archivedData(*song);
        foundation::PropertyListSerialization::writeFileAtomically(songFile, bytes.data(), bytes.size());
    }
    // The program records from the source into a folder of the test.
    const fs::path recordings = data / "Recordings";
    foundation::PropertyList defaults = foundation::PropertyList::dictionary();
    defaults.set("LoopInputDeviceNameKey", foundation::PropertyList("source"));
    defaults.set("LoopDefaultRecordingPathKey", foundation::PropertyList(recordings.string()));
    fs::create_directories(settings / "tessaryn");
    // Under the program's identifier, or its file's name when it runs without its bundle.
    for (const char* domain : { "com.orvane.TessarynHost.plist", "tessaryn-host.plist" })
        foundation::PropertyListSerialization::writeFile(
            defaults, settings / "tessaryn" / domain, foundation::PropertyListSerialization::Format::XML);

    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("jack"));
    environment.insert(QStringLiteral("TESSARYN_MIDI_BACKEND"), QStringLiteral("loopback"));
    // Whatever the program would put in a home folder stays in the test's.
    fs::create_directories(data / "home");
    environment.insert(QStringLiteral("HOME"), QString::fromStdString((data / "home").string()));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };
    auto shoot = [&](const char* name) {
        const QString output = uitest::screenshotFolder() + "/" + name;
        QFile::remove(output);
        QProcess grab;
        grab.setProcessEnvironment(environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-i", QString::fromStdString(server.display()), "-frames:v",
                "1", output });
        EXPECT_TRUE(grab.waitForFinished(20000));
        EXPECT_FALSE(QImage(output).isNull()) << grab.readAllStandardError().toStdString();
    };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(HOST_PROGRAM), { QString::fromStdString(songFile.string()) });
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString songWindow = xdotool({ "search", "--sync", "--onlyvisible", "--name", "Session" });
    ASSERT_FALSE(songWindow.isEmpty()) << program.readAllStandardError().toStdString();
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+r" });
    const QString window = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Record a Take$" });
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    shoot("host-recording-ready.png");

    // The source plays two seconds more before the recording stops (the file is made under no
    // name and takes its own once it is complete).
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+r" });
    const fs::path take = recordings / "Session Recording 1.aiff";
    const std::uint64_t pressed = source.lastCycleFrame();
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return source.lastCycleFrame() > pressed + 2 * 44100; }, std::chrono::seconds(30)));
    shoot("host-recording-recording.png");
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "alt+s" });
    shoot("host-recording-recorded.png");
    // OK offers the take to the song; the window closes.
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "Return" });
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            return uitest::runXdotool(environment, { "search", "--onlyvisible", "--name", "^Record a Take$" }, false)
                .isEmpty();
        },
        std::chrono::seconds(20)));
    shoot("host-recording-placed.png");
    const std::uint64_t afterStop = source.lastCycleFrame();
    // The song is saved with the take in it.
    auto savedSong = [&] {
        std::ifstream saved(songFile, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    };
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+s" });
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return savedSong().find("Session Recording 1.aiff") != std::string::npos; }, std::chrono::seconds(20)))
        << "the take is placed in the song";
    xdotool({ "windowfocus", "--sync", songWindow, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(30000)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;

    const SoundFile file = readSoundFile(take);
    ASSERT_EQ(file.channels, 2) << take;
    EXPECT_EQ(file.rate, 44100);
    // The two seconds the source played while the window recorded, and no frame from after it stopped.
    ASSERT_GE(file.frames(), 44100u * 3 / 2);
    EXPECT_LE(file.frames(), afterStop - pressed);
    // Each frame is the source's next one; a loaded server may drop a whole cycle now and then.
    std::size_t wrong = 0;
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < file.frames(); ++i) {
        const double left = file.samples[2 * i];
        if (std::abs(left + file.samples[2 * i + 1]) > 1e-5)
            ++wrong;
        if (i > 0 && rampFrame(left) != (rampFrame(file.samples[2 * i - 2]) + 1) % kRampPeriod)
            ++breaks;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(breaks, file.frames() / 256 / 10) << "more cycles lost than a loaded server loses";
}

} // namespace
