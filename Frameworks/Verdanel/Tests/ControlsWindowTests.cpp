// The controls window once for real, on a virtual X server driven by xdotool: the artwork's
// pop-up matrix opens on a click, follows the pointer and takes the clicked item; typing into
// the table selects rows by their names.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

TEST(ControlsWindow, APopUpMatrixAndTypeAheadOnARealScreen)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(CONTROLS_WINDOW_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"));
    ASSERT_EQ(ready.size(), 6) << program.readAllStandardError().toStdString();
    const QString window = ready[1];

    // A click opens the matrix and leaves it open; the pointer on an item highlights it.
    xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    program.write("item 6\n");
    const QStringList item = uitest::lineStartingWith(program, QStringLiteral("item"));
    ASSERT_EQ(item.size(), 3);
    xdotool({ "mousemove", "--sync", item[1], item[2] });
    const QString output = uitest::screenshotFolder() + "/controls-popup-matrix-xvfb.png";
    QFile::remove(output);
    program.write(QStringLiteral("shoot 6 %1\n").arg(output).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));
    xdotool({ "click", "1" });
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("chose")), (QStringList { "chose", "6" }));

    // Typed letters select the row whose name they begin.
    xdotool({ "mousemove", "--sync", ready[4], ready[5], "click", "1", "windowfocus", "--sync", window });
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("row")), (QStringList { "row", "0" }));
    xdotool({ "type", "--delay", "40", "bru" });
    // "b" and "br" land on row 2 ("Break Hits"), "bru" on row 3 ("Brushed Snare Groove").
    QStringList row;
    for (QStringList next; row != QStringList { "row", "3" }
         && !(next = uitest::lineStartingWith(program, QStringLiteral("row"))).isEmpty();)
        row = next;
    EXPECT_EQ(row, (QStringList { "row", "3" }));

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(output).isNull());
}

} // namespace
