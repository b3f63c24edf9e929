// The multi-take window once for real, on a virtual X server driven by xdotool, over a song that
// plays on the device without sound: a click on Record starts the takes, the screen is taken
// while they are recorded, and the space bar stops the recording with the takes listed; a
// microphone unplugged under the takes, and another device plugged in and out.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

TEST(MultiTakeWindow, RecordsTakesOnARealScreen)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(MULTITAKE_WINDOW_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(10000));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"), 30000);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();
    const QString window = ready[1];

    xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    program.write("takes 2\n");
    const QStringList recording = uitest::lineStartingWith(program, QStringLiteral("takes"), 30000);
    ASSERT_EQ(recording.size(), 3) << program.readAllStandardError().toStdString();
    EXPECT_EQ(recording[2], "1") << "still recording";
    const QString whileRecording = uitest::screenshotFolder() + "/multi-take-recording-xvfb.png";
    QFile::remove(whileRecording);
    program.write(QStringLiteral("shoot %1\n").arg(whileRecording).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    xdotool({ "windowfocus", "--sync", window, "key", "space" });
    program.write("stopped\n");
    const QStringList stopped = uitest::lineStartingWith(program, QStringLiteral("stopped"), 20000);
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_GE(stopped[1].toInt(), 2);
    const QString afterwards = uitest::screenshotFolder() + "/multi-take-recorded-xvfb.png";
    QFile::remove(afterwards);
    program.write(QStringLiteral("shoot %1\n").arg(afterwards).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(whileRecording).isNull());
    EXPECT_FALSE(QImage(afterwards).isNull());
}

// The microphone unplugged under the takes: the recording stops, and one alert of the real
// dialog service says so; Return closes it, and nothing follows it.
TEST(MultiTakeWindow, AnUnpluggedMicrophoneStopsTheTakesWithOneAlertThatClosesOnce)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(MULTITAKE_WINDOW_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(10000));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"), 30000);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();

    xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    program.write("takes 1\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("takes"), 30000).size(), 3);
    program.write("unplug\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("unplugged"), 20000).value(0), "unplugged");
    program.write("stopped\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("stopped"), 20000).size(), 2);
    program.write("alerts 1\n");
    const QStringList shown = uitest::lineStartingWith(program, QStringLiteral("alerts"), 20000);
    ASSERT_EQ(shown.size(), 3) << program.readAllStandardError().toStdString();
    const QString picture = uitest::screenshotFolder() + "/multi-take-unplugged-xvfb.png";
    QFile::remove(picture);
    program.write(QStringLiteral("shoot %1\n").arg(picture).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    xdotool({ "windowfocus", "--sync", shown[2], "key", "Return" });
    program.write("alerts 0\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("alerts"), 20000).value(1), "0");
    // Nothing comes after it: no second alert of the same event, no error of a completion.
    program.write("settled\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("settled"), 20000).value(1), "0");

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(picture).isNull());
}

// Another device plugged in and out under the takes: the window lists it meanwhile, the takes go
// on, and no alert comes; the space bar stops them with every pass listed.
TEST(MultiTakeWindow, ADeviceComingAndGoingLeavesTheTakesRecordingWithoutAWord)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(MULTITAKE_WINDOW_PROGRAM));
    ASSERT_TRUE(program.waitForStarted(10000));
    const QStringList ready = uitest::lineStartingWith(program, QStringLiteral("ready"), 30000);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();

    xdotool({ "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    program.write("takes 1\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("takes"), 30000).size(), 3);
    program.write("visit\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("visited"), 20000).value(1), "1")
        << "listed while the takes were recorded";
    program.write("takes 3\n");
    const QStringList recording = uitest::lineStartingWith(program, QStringLiteral("takes"), 30000);
    ASSERT_EQ(recording.size(), 3) << program.readAllStandardError().toStdString();
    EXPECT_EQ(recording[2], "1") << "still recording";

    xdotool({ "windowfocus", "--sync", ready[1], "key", "space" });
    program.write("stopped\n");
    const QStringList stopped = uitest::lineStartingWith(program, QStringLiteral("stopped"), 20000);
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_GE(stopped[1].toInt(), 3);
    program.write("settled\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("settled"), 20000).value(1), "0") << "no alert";
    const QString picture = uitest::screenshotFolder() + "/multi-take-device-came-and-went-xvfb.png";
    QFile::remove(picture);
    program.write(QStringLiteral("shoot %1\n").arg(picture).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_FALSE(QImage(picture).isNull());
}

} // namespace
