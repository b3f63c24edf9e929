// Every real window of the programs keeps its place under a window manager that frames it with a
// title bar: the host's song window, the loop browser, its search set-up sheet and the recording
// window, and the tagging application's window, each started three times, come up with the same
// frame every time, wholly on the screen, the first time too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>

#include "Host/Tests/HostProgramEnvironment.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"
#include "Verdanel/Tests/BrowserLoopFiles.h"

namespace {

namespace fs = std::filesystem;

QString runTool(const QProcessEnvironment& environment, const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(uitest::kPatienceMilliseconds))
        process.kill();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The window's whole frame on the screen, title bar and borders included, as the server and the
// window manager have it; empty until the manager has framed it.
QRect frameOf(const QProcessEnvironment& environment, const QString& window)
{
    const QString geometry = runTool(environment, QStringLiteral("xwininfo"), { "-id", window });
    auto number = [&](const char* label) {
        const QRegularExpressionMatch match
            = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(geometry);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    const QRegularExpressionMatch extents
        = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
              .match(runTool(environment, QStringLiteral("xprop"), { "-id", window, "_NET_FRAME_EXTENTS" }));
    if (!extents.hasMatch())
        return {};
    const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
    return QRect(number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
        number("Width") + left + right, number("Height") + top + bottom);
}

// The frame once the window manager has framed it and it has come where it is going: where it was the
// first time when that is known, else wholly on the screen (a program fits its window onto the screen
// once framed) and the same in two readings. The last frame seen when it does not come there.
QRect settledFrameOf(const QProcessEnvironment& environment, const QString& window, std::optional<QRect> expected)
{
    const QRect screen(0, 0, 1280, 800);
    QRect frame;
    testsupport::waitUntil([&] {
        const QRect before = frame;
        frame = frameOf(environment, window);
        if (frame.isEmpty())
            return false;
        return expected ? frame == *expected : screen.contains(frame) && frame == before;
    });
    return frame;
}

TEST(WindowPlaces, EveryWindowOfTheProgramsComesBackWhereItWasWhollyOnTheScreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "no window manager to frame the windows, or no xwininfo and xprop to read the frames";
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    browsertest::writeClickLoop(data / "Beat.aif", {});
    const QProcessEnvironment environment
        = hosttest::hostProgramEnvironment(server, settings.path(), data.path(), "null");
    QProcess windowManager;
    ASSERT_TRUE(uitest::startWindowManager(windowManager, environment));
    const QRect screen(0, 0, 1280, 800);
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };
    // A search fails now and then while another window comes or goes: it is asked again.
    auto window = [&](const char* name) {
        QString found;
        testsupport::waitUntil([&] {
            found = uitest::runXdotool(
                environment, { "search", "--onlyvisible", "--name", QString::fromLatin1(name) }, false)
                        .split('\n')
                        .value(0);
            return !found.isEmpty();
        });
        EXPECT_FALSE(found.isEmpty()) << name;
        return found;
    };
    auto visible = [&](const char* name) {
        return !uitest::runXdotool(
            environment, { "search", "--onlyvisible", "--name", QString::fromLatin1(name) }, false)
                    .isEmpty();
    };
    auto gone = [&](const char* name) { return testsupport::waitUntil([&] { return !visible(name); }); };
    auto finish = [&](QProcess& program) {
        EXPECT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
        const std::string errors = program.readAllStandardError().toStdString();
        EXPECT_EQ(program.exitCode(), 0) << errors;
        EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    };

    // The screen as it is, the first time: the browser and its sheet at their first size.
    int hostStarts = 0;
    auto shoot = [&](const char* name) {
        if (hostStarts != 1)
            return;
        QProcess grab;
        grab.setProcessEnvironment(environment);
        grab.start(QStringLiteral("ffmpeg"),
            { "-loglevel", "error", "-y", "-f", "x11grab", "-i", QString::fromStdString(server.display()), "-frames:v",
                "1", uitest::screenshotFolder() + "/" + name });
        EXPECT_TRUE(grab.waitForFinished(uitest::kPatienceMilliseconds));
    };

    // The frames of one start of each program, by window; each awaited where it was the first time, once
    // that is known.
    using Frames = std::map<std::string, QRect>;
    auto settled = [&](const Frames& first, const std::string& name, const QString& window) {
        return settledFrameOf(
            environment, window, first.count(name) ? std::optional<QRect>(first.at(name)) : std::nullopt);
    };
    auto startHost = [&](const Frames& first) {
        ++hostStarts;
        Frames frames;
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(HOST_PROGRAM), {});
        EXPECT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
        const QString song = window("^Untitled");
        if (song.isEmpty())
            return frames;
        frames["song window"] = settled(first, "song window", song);
        // The browser comes back by itself where it was open when the program ended.
        if (!visible("^Loop Browser$"))
            xdotool({ "windowfocus", "--sync", song, "key", "--clearmodifiers", "ctrl+b" });
        const QString browser = window("^Loop Browser$");
        frames["browser"] = settled(first, "browser", browser);
        shoot("host-browser-first-start.png");
        xdotool({ "windowfocus", "--sync", browser, "key", "--clearmodifiers", "alt+s" });
        // The tab is built on its first showing: its button is pressed again until the sheet comes (a
        // press that finds the sheet up goes nowhere, the sheet being modal).
        testsupport::waitUntil([&] {
            if (visible("^Search Setup$"))
                return true;
            xdotool({ "windowfocus", "--sync", browser, "key", "--clearmodifiers", "alt+u" });
            return testsupport::waitUntil([&] { return visible("^Search Setup$"); }, std::chrono::milliseconds(1500));
        });
        const QString sheet = window("^Search Setup$");
        frames["set-up sheet"] = settled(first, "set-up sheet", sheet);
        shoot("host-search-setup-first-start.png");
        xdotool({ "windowfocus", "--sync", sheet, "key", "Escape" });
        EXPECT_TRUE(gone("^Search Setup$"));
        xdotool({ "windowfocus", "--sync", song, "key", "--clearmodifiers", "ctrl+r" });
        const QString recording = window("^Record a Take$");
        frames["recording window"] = settled(first, "recording window", recording);
        // Without an audio server the window says that the devices did not start.
        xdotool({ "windowfocus", "--sync", window("^tessaryn-host$"), "key", "Return" });
        EXPECT_TRUE(gone("^tessaryn-host$"));
        xdotool({ "windowfocus", "--sync", recording, "key", "Escape" });
        EXPECT_TRUE(gone("^Record a Take$"));
        xdotool({ "windowfocus", "--sync", song, "key", "--clearmodifiers", "ctrl+q" });
        finish(program);
        return frames;
    };
    auto startTagging = [&](const Frames& first) {
        Frames frames;
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAGGING_PROGRAM), { QString::fromStdString((data / "Beat.aif").string()) });
        EXPECT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
        const QString tagging = window("^Tessaryn Loop Utility$");
        frames["tagging window"] = settled(first, "tagging window", tagging);
        xdotool({ "windowfocus", "--sync", tagging, "key", "--clearmodifiers", "ctrl+q" });
        finish(program);
        return frames;
    };

    for (const auto& start : { std::function<Frames(const Frames&)>(startHost), { startTagging } }) {
        const Frames first = start({});
        ASSERT_FALSE(first.empty());
        for (const auto& [name, frame] : first) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(frame.isEmpty()) << "the window manager framed it";
            EXPECT_TRUE(screen.contains(frame)) << "the whole frame is on the screen the first time: " << frame.x()
                                                << " " << frame.y() << " " << frame.width() << " " << frame.height();
        }
        for (int again = 2; again <= 3; ++again) {
            const Frames next = start(first);
            for (const auto& [name, frame] : first) {
                const QRect now = next.count(name) ? next.at(name) : QRect();
                EXPECT_EQ(now, frame) << name << " at start " << again << ": " << now.x() << " " << now.y() << " "
                                      << now.width() << " " << now.height();
            }
        }
    }

    windowManager.terminate();
    if (!windowManager.waitForFinished(5000))
        windowManager.kill();
}

} // namespace
