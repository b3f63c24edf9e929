// One whole session of the real program on a virtual X server, driven by real input through
// xdotool: open a WAV file through the open panel, type an author, choose a key and a scale
// with their keys, show the transients at eighth notes, play (a screenshot of the Transients
// tab while it plays goes to screenshots/), save (answering the conversion question with
// Return) and quit; then the saved AIFF file is read back. And transient markers added, dragged,
// undone and merged with the start with real clicks on the Transients tab, saved and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
    QStringList visibleWindows()
    {
        return xdotool({ "search", "--onlyvisible", "--name", "." }, false).split('\n', Qt::SkipEmptyParts);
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

    // Save: the conversion question takes Return (edit the AIFF file from now on). The question is
    // seen before it takes the keyboard, however late that comes: Return goes to it, focused by id.
    const QStringList before = session.visibleWindows();
    const int windows = int(before.size());
    session.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+s" });
    QString question;
    ASSERT_TRUE(session.waitFor([&] {
        for (const QString& shown : session.visibleWindows())
            if (!before.contains(shown))
                question = shown;
        return !question.isEmpty();
    })) << "the conversion question";
    session.xdotool({ "windowfocus", "--sync", question, "key", "--clearmodifiers", "Return" });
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

// The marker row of the Transients tab (window-relative) and the orange lines the markers draw
// down the section area.
constexpr int kMarkerRowY = 110;
constexpr int kMarkerLinesY = 150;

bool isMarkerOrange(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) > 110 && qGreen(pixel) < 180 && qBlue(pixel) < 90;
}

// x of each marker line right of the playhead (which hides the start marker's).
std::vector<int> markerLines(const QImage& image)
{
    std::vector<int> lines;
    if (image.isNull())
        return lines;
    for (int x = kTimelineLeft - 10; x < image.width() - 30; ++x)
        if (isMarkerOrange(image.pixel(x, kMarkerLinesY)))
            lines.push_back(x);
    return lines;
}

// Markers added with real clicks on the Transients tab's marker row, released at once or dragged
// on (one undo step, the making and the drag), after a marker was dragged, after another was
// added, after an undo and a redo; then markers
// dragged onto the start and past it. The program never ends, the row answers every press, and
// the saved file holds each transient on the frame under the pointer (the start's on frame 0),
// read back with the program's own reader.
TEST(ProgramSession, AddsTransientMarkersWithTheMouseAfterEditsAndSavesThemWherePlaced)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory loops;
    const fs::path aiff = loops / "Marked.aif";
    tagtest::Tags tags;
    tags.transients = { { 0, 0 }, { 22050, 0 }, { 44100, 0 }, { 66150, 0 } };
    tagtest::writeAIFF(aiff, tags);
    Session session(server, settings.path());

    QProcess program;
    program.setProcessEnvironment(session.environment());
    program.start(QStringLiteral(TAGGING_PROGRAM), { QString::fromStdString(aiff.string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QString window = session.xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Tessaryn Loop Utility" });
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    auto errors = [&] { return program.readAllStandardError().toStdString(); };
    session.xdotool({ "mousemove", "--window", window, QString::number(kTransientsTab[0]),
        QString::number(kTransientsTab[1]), "click", "1" });
    std::vector<int> lines;
    ASSERT_TRUE(session.waitFor([&] {
        lines = markerLines(session.screen());
        return lines.size() == 3;
    })) << "the markers at beats 1, 2 and 3: "
        << lines.size();
    // The loop fills the view: where its start and each frame lie on the screen.
    const double pixelsPerBeat = (lines[2] - lines[0]) / 2.0;
    const double start = lines[0] - pixelsPerBeat;
    constexpr double kFramesPerBeat = tagtest::kFrames / 4.0;
    auto frameAt = [&](int x) { return std::int64_t(std::llround((x - start) / pixelsPerBeat * kFramesPerBeat)); };
    auto xOf = [&](double beats) { return int(std::lround(start + beats * pixelsPerBeat)); };

    auto press = [&](int x) {
        session.xdotool({ "mousemove", "--window", window, QString::number(x), QString::number(kMarkerRowY) });
        session.xdotool({ "mousedown", "1" });
    };
    auto moveTo = [&](int x) {
        session.xdotool({ "mousemove", "--window", window, QString::number(x), QString::number(kMarkerRowY) });
    };
    auto release = [&] { session.xdotool({ "mouseup", "1" }); };
    auto drag = [&](int from, int to) {
        press(from);
        for (int step = 1; step <= 4; ++step)
            moveTo(from + (to - from) * step / 4);
        release();
    };
    // The lines on the screen, once they are the ones expected (each within a pixel).
    auto showsLines = [&](std::vector<int> expected) {
        std::sort(expected.begin(), expected.end());
        const bool shown = session.waitFor([&] {
            lines = markerLines(session.screen());
            if (lines.size() != expected.size())
                return false;
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (std::abs(lines[i] - expected[i]) > 1)
                    return false;
            return true;
        });
        if (shown)
            return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure() << "lines at";
        for (const int x : lines)
            failure << " " << x;
        return failure;
    };
    auto running = [&] { return program.state() == QProcess::Running; };

    std::vector<int> expected { xOf(1), xOf(2), xOf(3) };
    // A marker dragged, then a click on an empty place adds one there.
    drag(xOf(1), xOf(1.2));
    expected[0] = xOf(1.2);
    ASSERT_TRUE(showsLines(expected));
    press(xOf(2.37));
    release();
    expected.push_back(xOf(2.37));
    ASSERT_TRUE(showsLines(expected)) << errors();
    ASSERT_TRUE(running()) << errors();
    // The row answers: the new marker drags on.
    drag(xOf(2.37), xOf(2.55));
    expected.back() = xOf(2.55);
    ASSERT_TRUE(showsLines(expected)) << errors();
    // A press on an empty place drags what it makes at once, after another was added.
    press(xOf(0.6));
    moveTo(xOf(0.65));
    moveTo(xOf(0.7));
    release();
    expected.push_back(xOf(0.7));
    ASSERT_TRUE(showsLines(expected)) << errors();
    // The press that made it and its drag are one step: undone, no marker is left where the press
    // began; redone, it is back where it was let go. Then another click.
    session.xdotool({ "key", "--clearmodifiers", "ctrl+z" });
    expected.pop_back();
    ASSERT_TRUE(showsLines(expected)) << errors();
    session.xdotool({ "key", "--clearmodifiers", "ctrl+shift+z" });
    expected.push_back(xOf(0.7));
    ASSERT_TRUE(showsLines(expected)) << errors();
    press(xOf(3.4));
    release();
    expected.push_back(xOf(3.4));
    ASSERT_TRUE(showsLines(expected)) << errors();
    ASSERT_TRUE(running()) << errors();

    auto save = [&] {
        session.xdotool({ "key", "--clearmodifiers", "ctrl+s" });
        return session.waitFor([&] { return !session.xdotool({ "getwindowname", window }, false).endsWith('*'); });
    };
    auto savedTransients = [&] {
        loop::IFileParserRef parser = new loop::CAIFFileParser(aiff);
        parser->parse(loop::IFileParser::kParseAll);
        std::vector<loop::IFileParser::TransientStruct> records;
        parser->getTransients(records);
        std::vector<std::int64_t> frames;
        for (const auto& record : records)
            frames.push_back(record.mSamplePosition);
        std::sort(frames.begin(), frames.end());
        return frames;
    };
    // Each saved where its line is; a pixel holds this many frames.
    const double frameTolerance = kFramesPerBeat / pixelsPerBeat * 1.5;
    auto savedWhereShown = [&](const std::vector<std::int64_t>& frames) -> ::testing::AssertionResult {
        if (frames.size() != lines.size() + 1)
            return ::testing::AssertionFailure()
                << frames.size() << " transients for " << lines.size() + 1 << " markers";
        if (frames[0] != 0)
            return ::testing::AssertionFailure() << "the start at frame " << frames[0];
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (std::abs(double(frames[i + 1] - frameAt(lines[i]))) > frameTolerance)
                return ::testing::AssertionFailure() << "frame " << frames[i + 1] << " for the line at " << lines[i];
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(save()) << errors();
    std::vector<std::int64_t> frames = savedTransients();
    EXPECT_TRUE(savedWhereShown(frames));
    // The markers made by clicks lie exactly under the pointer: the frame of the pixel, to the pixel.
    for (const double beats : { 3.4 })
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](std::int64_t frame) {
            return std::abs(double(frame) - beats * kFramesPerBeat) <= frameTolerance;
        })) << beats;

    // Onto the start and past it: each becomes the start, one transient on frame 0.
    drag(xOf(0.7), xOf(0.0));
    expected.erase(std::find(expected.begin(), expected.end(), xOf(0.7)));
    ASSERT_TRUE(showsLines(expected)) << errors();
    drag(xOf(1.2), xOf(0.0) - 12);
    expected.erase(std::find(expected.begin(), expected.end(), xOf(1.2)));
    ASSERT_TRUE(showsLines(expected)) << errors();
    ASSERT_TRUE(save()) << errors();
    frames = savedTransients();
    EXPECT_TRUE(savedWhereShown(frames));
    EXPECT_GT(frames.at(1), std::int64_t(kFramesPerBeat)) << "nothing a frame or so after the start";

    session.xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds) || program.state() == QProcess::NotRunning)
        << "Ctrl+Q quits";
    const std::string remaining = errors();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << remaining;
    EXPECT_EQ(remaining.find("failed"), std::string::npos) << remaining;
    EXPECT_EQ(remaining.find("dereferenced"), std::string::npos) << remaining;
    EXPECT_EQ(remaining.find("ERROR: AddressSanitizer"), std::string::npos) << remaining;
}

} // namespace
