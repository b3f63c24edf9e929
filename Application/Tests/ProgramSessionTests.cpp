// One whole session of the real program on a virtual X server, driven by real input through
// xdotool: open a WAV file through the open panel, type an author, choose a key and a scale
// with their keys, show the transients at eighth notes, play (a screenshot of the Transients
// tab while it plays goes to screenshots/), save (answering the conversion question with
// Return) and quit; then the saved AIFF file is read back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include "Application/Tests/TaggingFixtures.h"
#include "Plinthe/Formats/CAIFFileParser.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

#include <sndfile.h>

namespace {

namespace fs = std::filesystem;

// Window-relative places of the controls in the window's first size (980 × 640).
constexpr int kAuthorField[] = { 520, 292 };
constexpr int kTransientsTab[] = { 383, 47 };
constexpr int kFirstFileRow[] = { 100, 72 };
// The timeline's section area, where the playhead is the one red line.
constexpr int kTimelineTop = 250;
constexpr int kTimelineLeft = 310;
constexpr int kTimelineRight = 890;

class Session {
public:
    explicit Session(const uitest::XvfbServer& server, const fs::path& settings)
        : m_environment(server.programEnvironment(settings))
        , m_display(QString::fromStdString(server.display()))
    {
        m_environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
    }
    const QProcessEnvironment& environment() const { return m_environment; }

    QString xdotool(const QStringList& arguments, bool mustSucceed = true)
    {
        return uitest::runXdotool(m_environment, arguments, mustSucceed);
    }
    // The screen as it is now, through ffmpeg's X11 capture.
    QImage screen()
    {
        QProcess grab;
        grab.setProcessEnvironment(m_environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-f", "x11grab", "-video_size", "980x640", "-i", m_display, "-frames:v", "1", "-f",
                "image2pipe", "-vcodec", "png", "-" });
        if (!grab.waitForFinished(uitest::kPatienceMilliseconds))
            grab.kill();
        return QImage::fromData(grab.readAllStandardOutput(), "PNG");
    }
    // Polls until the condition holds; each poll is a real look at the screen or the windows.
    bool waitFor(const std::function<bool()>& condition, int milliseconds = uitest::kPatienceMilliseconds)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > milliseconds)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
    int visibleWindowsNamed(const QString& pattern)
    {
        const QString found = xdotool({ "search", "--onlyvisible", "--name", pattern }, false);
        return found.isEmpty() ? 0 : int(found.split('\n').size());
    }

private:
    QProcessEnvironment m_environment;
    QString m_display;
};

bool isReddish(QRgb pixel) { return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90; }

// x of the playhead's red line in the section area, or -1.
int playheadX(const QImage& image)
{
    if (image.isNull())
        return -1;
    for (int x = kTimelineLeft; x < kTimelineRight; ++x)
        if (isReddish(image.pixel(x, kTimelineTop)))
            return x;
    return -1;
}

TEST(ProgramSession, OpensTagsPlaysSavesAndQuitsWithRealInput)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory loops;
    const fs::path wav = loops / "Groove.wav";
    tagtest::writeWAV(wav);
    Session session(server, settings.path());

    QProcess program;
    program.setProcessEnvironment(session.environment());
    program.start(QStringLiteral(TAGGING_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QString window = session.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Tessaryn Loop Utility" });
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    EXPECT_EQ(session.xdotool({ "getwindowgeometry", window }).contains("980x640"), true);

    // Open the WAV file through the open panel.
    session.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+o" });
    ASSERT_FALSE(session.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Open$" }).isEmpty());
    // The panel lists folders in the background: a Return that comes before the listing can
    // take the panel into the folder and leave the name field empty, as a quick user sees.
    // Such a user goes back to the name field (Alt+N) and types the name again; so does the test.
    // Each attempt looks the panel up again and focuses it: keys that reach the main window while
    // the panel is up are dropped by the panel's modality.
    for (int attempt = 0; attempt < 10 && session.visibleWindowsNamed("^Open$") > 0; ++attempt) {
        const QStringList panels
            = session.xdotool({ "search", "--onlyvisible", "--name", "^Open$" }, false).split('\n', Qt::SkipEmptyParts);
        if (panels.isEmpty())
            break;
        const QString& panel = panels.last();
        session.xdotool({ "windowfocus", "--sync", panel, "key", "--clearmodifiers", "alt+n" }, false);
        session.xdotool({ "windowfocus", "--sync", panel, "key", "--clearmodifiers", "ctrl+a" }, false);
        session.xdotool(
            { "windowfocus", "--sync", panel, "type", "--delay", "10", QString::fromStdString(wav.string()) }, false);
        session.xdotool({ "windowfocus", "--sync", panel, "key", "Return" }, false);
        session.waitFor([&] { return session.visibleWindowsNamed("^Open$") == 0; }, 5000);
    }
    ASSERT_TRUE(session.waitFor([&] {
        const QImage image = session.screen();
        return !image.isNull() && qBlue(image.pixel(kFirstFileRow[0], kFirstFileRow[1])) > 150
            && qRed(image.pixel(kFirstFileRow[0], kFirstFileRow[1])) < 120;
    })) << "the file is listed and selected"
        << (session.screen().save(uitest::screenshotFolder() + "/tagging-session-open-failed.png"), "");

    // Tags: an author typed into its field, then key D and minor scale from the keyboard.
    session.xdotool({ "mousemove", "--window", window, QString::number(kAuthorField[0]),
        QString::number(kAuthorField[1]), "click", "1" });
    session.xdotool({ "type", "--delay", "10", "Ann Example" });
    session.xdotool({ "key", "Return" });
    ASSERT_TRUE(session.waitFor([&] {
        return session.xdotool({ "getwindowname", window }).endsWith('*');
    })) << "the window shows the edited mark";
    session.xdotool({ "key", "Escape", "d", "m" });

    // The transients at eighth notes, and play.
    session.xdotool({ "mousemove", "--window", window, QString::number(kTransientsTab[0]),
        QString::number(kTransientsTab[1]), "click", "1" });
    // A fresh file stores no division: "]" steps from none to 1/4, then to 1/8.
    session.xdotool({ "key", "bracketright", "bracketright", "Escape", "space" });
    QImage playing;
    ASSERT_TRUE(session.waitFor([&] {
        playing = session.screen();
        return playheadX(playing) > kTimelineLeft + 60;
    })) << "the playhead moves";
    playing.save(uitest::screenshotFolder() + "/tagging-transients-playing.png");

    // Save: the conversion question takes Return (edit the AIFF file from now on).
    const int windows = session.visibleWindowsNamed(".");
    session.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+s" });
    ASSERT_TRUE(session.waitFor([&] { return session.visibleWindowsNamed(".") > windows; }))
        << "the conversion question";
    session.xdotool({ "key", "Return" });
    const fs::path aiff = loops / "Converted to AIFF" / "Groove.aiff";
    ASSERT_TRUE(session.waitFor([&] {
        return fs::exists(aiff) && !session.xdotool({ "getwindowname", window }, false).endsWith('*')
            && session.visibleWindowsNamed(".") == windows;
    })) << "saved, the progress sheet gone, and nothing left edited";

    session.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+q" });
    // The program may have ended while another process was being waited for.
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds) || program.state() == QProcess::NotRunning)
        << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;

    // The saved file: the WAV file's audio, the typed author, the chosen key, scale and division.
    SF_INFO info {};
    SNDFILE* file = sf_open(aiff.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<std::int16_t> samples(std::size_t(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    const char* artist = sf_get_string(file, SF_STR_ARTIST);
    EXPECT_STREQ(artist ? artist : "", "Ann Example");
    sf_close(file);
    EXPECT_EQ(samples, tagtest::clicks());
    loop::IFileParserRef parser = new loop::CAIFFileParser(aiff);
    parser->parse(loop::IFileParser::kParseAll);
    tagging::BasicTaggingChunk basic {};
    ASSERT_TRUE(parser->getBasicTaggingChunk(basic));
    EXPECT_EQ(basic.mKey, 50);
    EXPECT_EQ(basic.mScaleType, 1);
    EXPECT_EQ(parser->getForceDivisionsAt(), 8);
    std::vector<loop::IFileParser::TransientStruct> transients;
    ASSERT_TRUE(parser->getTransients(transients));
    EXPECT_EQ(transients.size(), 8u);
}

} // namespace
