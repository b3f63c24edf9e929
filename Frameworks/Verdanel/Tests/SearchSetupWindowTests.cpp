// The search set-up sheet once for real, on a virtual X server driven by xdotool: a click selects
// a folder, "Index Now" reads it in the background while the status line follows, a click on the
// check box takes the folder out of searches, and "Done" ends the sheet.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

TEST(SearchSetupWindow, AFolderIsReadAndTakenOutOfSearchesOnARealScreen)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory data;
    for (int i = 0; i < 12; ++i)
        searchtest::writeLoop(data / "Drum Loops" / ("loop" + std::to_string(i) + ".aif"), searchtest::LoopTags {});
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(SEARCH_SETUP_WINDOW_PROGRAM),
        { QString::fromStdString((data / "index.sqlite").string()),
            QString::fromStdString((data / "Drum Loops").string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 10) << program.readAllStandardError().toStdString();

    xdotool({ "mousemove", "--sync", ready[4], ready[5], "click", "1" });
    xdotool({ "mousemove", "--sync", ready[6], ready[7], "click", "1" });
    program.write("finished\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("finished")).join(' '),
        QStringLiteral("finished Finished Indexing 12 files (12 total)"));

    xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    program.write("enabled\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("enabled")), (QStringList { "enabled", "0" }));

    // The sheet lies within the browser at the browser's first size: nothing hangs over its edges.
    program.write("frames\n");
    const QStringList frames = uitest::lineStartingWith(program, QStringLiteral("frames"));
    ASSERT_EQ(frames.size(), 9);
    EXPECT_GE(frames[5].toInt(), frames[1].toInt());
    EXPECT_LE(frames[7].toInt(), frames[3].toInt());
    EXPECT_LE(frames[8].toInt(), frames[4].toInt());

    const QString output = uitest::screenshotFolder() + "/search-setup-xvfb.png";
    QFile::remove(output);
    program.write(QStringLiteral("shoot %1\n").arg(output).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    xdotool({ "mousemove", "--sync", ready[8], ready[9], "click", "1" });
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("exited")).value(0), QStringLiteral("exited"));
    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(output).isNull());
}

} // namespace
