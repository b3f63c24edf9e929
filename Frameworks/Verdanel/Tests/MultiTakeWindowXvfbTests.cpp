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

// The window program on the server's screen: its "ready" line (the window and the record
// button's point), empty when it did not start.
QStringList startWindowProgram(QProcess& program, const QProcessEnvironment& environment)
{
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(MULTITAKE_WINDOW_PROGRAM));
    if (!program.waitForStarted(uitest::kPatienceMilliseconds))
        return {};
    return uitest::lineStartingWith(program, QStringLiteral("ready"));
}

// A click on Record, then the program's "takes" line once that many takes are listed.
QStringList recordTakes(QProcess& program, const QProcessEnvironment& environment, const QStringList& ready, int takes)
{
    uitest::runXdotool(environment, { "mousemove", "--sync", ready[2], ready[3], "click", "1" });
    program.write(QStringLiteral("takes %1\n").arg(takes).toUtf8());
    return uitest::lineStartingWith(program, QStringLiteral("takes"));
}

void quitWindowProgram(QProcess& program)
{
    program.write("quit\n");
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

TEST(MultiTakeWindow, RecordsTakesOnARealScreen)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    const QProcessEnvironment environment = server.programEnvironment(settings.path());
    auto xdotool = [&](const QStringList& arguments) { uitest::runXdotool(environment, arguments); };
    QProcess program;
    const QStringList ready = startWindowProgram(program, environment);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();
    const QString window = ready[1];

    const QStringList recording = recordTakes(program, environment, ready, 2);
    ASSERT_EQ(recording.size(), 3) << program.readAllStandardError().toStdString();
    EXPECT_EQ(recording[2], "1") << "still recording";
    const QString whileRecording = uitest::screenshotFolder() + "/multi-take-recording-xvfb.png";
    QFile::remove(whileRecording);
    program.write(QStringLiteral("shoot %1\n").arg(whileRecording).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    xdotool({ "windowfocus", "--sync", window, "key", "space" });
    program.write("stopped\n");
    const QStringList stopped = uitest::lineStartingWith(program, QStringLiteral("stopped"));
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_GE(stopped[1].toInt(), 2);
    const QString afterwards = uitest::screenshotFolder() + "/multi-take-recorded-xvfb.png";
    QFile::remove(afterwards);
    program.write(QStringLiteral("shoot %1\n").arg(afterwards).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    quitWindowProgram(program);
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
    const QStringList ready = startWindowProgram(program, environment);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();

    ASSERT_EQ(recordTakes(program, environment, ready, 1).size(), 3);
    program.write("unplug\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("unplugged")).value(0), "unplugged");
    program.write("stopped\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("stopped")).size(), 2);
    program.write("alerts 1\n");
    const QStringList shown = uitest::lineStartingWith(program, QStringLiteral("alerts"));
    ASSERT_EQ(shown.size(), 3) << program.readAllStandardError().toStdString();
    const QString picture = uitest::screenshotFolder() + "/multi-take-unplugged-xvfb.png";
    QFile::remove(picture);
    program.write(QStringLiteral("shoot %1\n").arg(picture).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    xdotool({ "windowfocus", "--sync", shown[2], "key", "Return" });
    program.write("alerts 0\n");
    ASSERT_EQ(uitest::lineStartingWith(program, QStringLiteral("alerts")).value(1), "0");
    // Nothing comes after it: no second alert of the same event, no error of a completion.
    program.write("settled\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("settled")).value(1), "0");

    quitWindowProgram(program);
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
    const QStringList ready = startWindowProgram(program, environment);
    ASSERT_EQ(ready.size(), 4) << program.readAllStandardError().toStdString();

    ASSERT_EQ(recordTakes(program, environment, ready, 1).size(), 3);
    program.write("visit\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("visited")).value(1), "1")
        << "listed while the takes were recorded";
    program.write("takes 3\n");
    const QStringList recording = uitest::lineStartingWith(program, QStringLiteral("takes"));
    ASSERT_EQ(recording.size(), 3) << program.readAllStandardError().toStdString();
    EXPECT_EQ(recording[2], "1") << "still recording";

    xdotool({ "windowfocus", "--sync", ready[1], "key", "space" });
    program.write("stopped\n");
    const QStringList stopped = uitest::lineStartingWith(program, QStringLiteral("stopped"));
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_GE(stopped[1].toInt(), 3);
    program.write("settled\n");
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("settled")).value(1), "0") << "no alert";
    const QString picture = uitest::screenshotFolder() + "/multi-take-device-came-and-went-xvfb.png";
    QFile::remove(picture);
    program.write(QStringLiteral("shoot %1\n").arg(picture).toUtf8());
    EXPECT_EQ(uitest::lineStartingWith(program, QStringLiteral("shot")).value(0), QStringLiteral("shot"));

    quitWindowProgram(program);
    EXPECT_FALSE(QImage(picture).isNull());
}

} // namespace
