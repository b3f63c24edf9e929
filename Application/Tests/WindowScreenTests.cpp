// The tagging window once for real, on a virtual X server with a window manager, driven by
// xdotool in one run of the program: two files compared, a batch that includes a file already
// listed, an author typed for all, Ctrl+S and typing again at once, Ctrl+Z in the field, and
// Revert of a file damaged on disk, whose alert is answered with Return; the Transients tab
// with the loop fitted to the view, zoomed by Up and Down after a division chosen by key. The
// program lives through it all and every keystroke lands. Screenshots go to the build folder's screenshots/.
#include <gtest/gtest.h>

#include <fstream>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include "Application/Tests/TaggingFixtures.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

// The screen as it is now, alerts included, through ffmpeg's X11 capture.
QImage screen(const QProcessEnvironment& environment, const std::string& display)
{
    QProcess grab;
    grab.setProcessEnvironment(environment);
    grab.start(QStringLiteral("ffmpeg"),
        { "-loglevel", "error", "-f", "x11grab", "-video_size", "1280x800", "-i", QString::fromStdString(display),
            "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png", "-" });
    if (!grab.waitForFinished(uitest::kPatienceMilliseconds))
        grab.kill();
    return QImage::fromData(grab.readAllStandardOutput(), "PNG");
}

TEST(WindowOnScreen, ComparesEditsSavesUndoesAndRevertsWithRealKeys)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory loops;
    std::vector<fs::path> files;
    for (int i = 0; i < 4; ++i) {
        tagtest::Tags tags;
        tags.information = { "Loop", "Ann Example", "(c) 2026 Example Records", i == 0 ? "Dry kick" : "Shuffle" };
        tags.key = 50;
        tags.scale = 2;
        tags.genre = "Funk";
        tags.category = "Drums";
        tags.instrument = "Kick";
        tags.descriptors = { "Dry", "Clean" };
        files.push_back(loops / ("Funk_Beat_" + std::to_string(i + 1) + ".aif"));
        // Orders to the program are split at spaces.
        tagtest::writeAIFF(files.back(), tags);
    }
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    // A window manager moves the keyboard between windows as a desktop does.
    QProcess windowManager;
    if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        uitest::startWindowManager(windowManager, environment);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAGGING_WINDOW_PROGRAM),
        { QString::fromStdString(files[0].string()), QString::fromStdString(files[1].string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();
    auto ask = [&](const QString& order, const QString& answer) {
        program.write((order + "\n").toUtf8());
        return uitest::lineStartingWith(program, answer);
    };
    // The keys travel through the X server, the orders through standard input: the answer is
    // asked for again until the keys sent before it have arrived.
    auto settle = [&](const QString& order, const QString& expected) {
        QString answer;
        testsupport::waitUntil([&] {
            answer = ask(order, order).value(1);
            return answer == expected;
        });
        return answer.toStdString();
    };
    auto shoot = [&](const QString& name) {
        const QString path = uitest::screenshotFolder() + "/" + name;
        QFile::remove(path);
        EXPECT_EQ(ask("shoot " + path, "shot").value(0), QStringLiteral("shot"));
        EXPECT_FALSE(QImage(path).isNull()) << name.toStdString();
    };
    // Real keys into the author field: click it, select its text, type, Return.
    auto typeAuthor = [&](const QString& text) {
        xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
        xdotool({ "windowfocus", "--sync", ready[1], "key", "--clearmodifiers", "ctrl+a" });
        xdotool({ "type", "--delay", "30", text });
        xdotool({ "key", "Return" });
    };
    shoot("tagging-tags-several-files.png");

    // A batch whose last file is listed already: the window edits every file the list highlights.
    const QStringList opened
        = ask(QStringLiteral("open %1 %2 %3")
                  .arg(QString::fromStdString(files[2].string()), QString::fromStdString(files[3].string()),
                      QString::fromStdString(files[0].string())),
            "opened");
    EXPECT_EQ(opened, (QStringList { "opened", "4", "3" }));
    shoot("tagging-tags-batch.png");
    typeAuthor("Zed");
    EXPECT_EQ(settle("authors", "Zed|Zed|Zed"), "Zed|Zed|Zed");

    // Ctrl+S, and typing on at once: the keys after the save reach the field.
    xdotool({ "key", "--clearmodifiers", "ctrl+s" });
    xdotool({ "type", "--delay", "30", "Q" });
    xdotool({ "key", "Return" });
    EXPECT_EQ(settle("authors", "ZedQ|ZedQ|ZedQ"), "ZedQ|ZedQ|ZedQ");
    // Ctrl+Z in the field, with nothing typed since Return, undoes the edit of the three files.
    xdotool({ "key", "--clearmodifiers", "ctrl+z" });
    EXPECT_EQ(settle("authors", "Zed|Zed|Zed"), "Zed|Zed|Zed");

    // One file edited, then damaged on disk by another program, then reverted.
    EXPECT_EQ(ask("select 0", "selected"), (QStringList { "selected", "1" }));
    typeAuthor("Kept");
    EXPECT_EQ(settle("author", "Kept"), "Kept");
    std::ofstream(files[0], std::ios::binary | std::ios::trunc) << "FORM";
    EXPECT_EQ(ask("revert", "reverted").value(0), QStringLiteral("reverted"));
    // The alert is pictured once the X server shows it.
    EXPECT_EQ(settle("alive", "1"), "1") << "the alert names the file and the reason";
    const QImage alert = screen(environment, server.display());
    EXPECT_FALSE(alert.isNull());
    alert.save(uitest::screenshotFolder() + "/tagging-revert-damaged-file.png");
    xdotool({ "key", "Return" });
    EXPECT_EQ(settle("alive", "0"), "0");
    EXPECT_EQ(settle("author", "Kept"), "Kept") << "the edit survives";
    typeAuthor("Again");
    EXPECT_EQ(settle("author", "Again"), "Again") << "and the keys still land";

    // A loop that is whole on disk fills the timeline; Up and Down zoom it after a division
    // chosen with "]".
    EXPECT_EQ(ask("select 1", "selected"), (QStringList { "selected", "1" }));
    EXPECT_EQ(ask("transients", "transients").value(0), QStringLiteral("transients"));
    const QStringList fit = ask("zoom", "zoom");
    ASSERT_EQ(fit.size(), 4);
    EXPECT_EQ(fit[2], QStringLiteral("1")) << "fitted at " << fit[1].toStdString() << " pixels a beat";
    xdotool({ "key", "--clearmodifiers", "bracketright" });
    xdotool({ "key", "--clearmodifiers", "Up" });
    QStringList in;
    testsupport::waitUntil([&] {
        in = ask("zoom", "zoom");
        return in.value(1).toDouble() > fit[1].toDouble();
    });
    EXPECT_GT(in.value(1).toDouble(), fit[1].toDouble()) << "Up zooms in; the focus on " << in.value(3).toStdString();
    shoot("tagging-transients-zoomed.png");
    xdotool({ "key", "--clearmodifiers", "Down" });
    EXPECT_EQ(settle("zoom", fit[1]), fit[1].toStdString()) << "Down back to the fit";

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("terminate called"), std::string::npos) << errors;
    if (windowManager.state() == QProcess::Running) {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
    }
}

} // namespace
