// The program once for real on a virtual X server, with the device without sound chosen: it
// starts with a loop file on its command line and shows its window, opens the preferences
// with Ctrl+, where Space ticks the open-panel preference, and quits with Ctrl+Q, keeping the
// preference in the user's settings. Without a sound output it refuses to start, saying so in
// an alert titled with its name, and ends with a failure status. Under a window manager it comes back where it was
// left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QProcess>
#include <QStandardPaths>

#include "Application/Tests/TaggingFixtures.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

bool settingsMention(const std::filesystem::path& folder, const std::string& text)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error))
            continue;
        std::ifstream file(entry.path());
        std::stringstream contents;
        contents << file.rdbuf();
        if (contents.str().find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST(Program, StartsShowsItsPreferencesAndQuitsOnARealScreen)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory loops;
    tagtest::writeAIFF(loops / "Beat.aif", tagtest::Tags {});
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));

    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAGGING_PROGRAM), { QString::fromStdString((loops / "Beat.aif").string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));

    const QString window = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Tessaryn Loop Utility$" });
    ASSERT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+comma" });
    const QString preferences = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Preferences" });
    ASSERT_FALSE(preferences.isEmpty());
    EXPECT_FALSE(settingsMention(settings.path(), "ZTOpenPanelOnLaunchKey"));
    xdotool({ "windowfocus", "--sync", preferences, "key", "--clearmodifiers", "space" });

    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << errors;
    EXPECT_EQ(errors.find("ERROR: AddressSanitizer"), std::string::npos) << errors;
    EXPECT_TRUE(settingsMention(settings.path(), "ZTOpenPanelOnLaunchKey"))
        << "Space ticked the focused check box, and the preference was kept at exit";
}

// Under a window manager, which frames the window with a title bar: started again, the window
// is where it was left, not one title bar lower each time.
TEST(Program, ComesBackWhereItWasLeft)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "no window manager to frame the window";
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("null"));
    QProcess windowManager;
    ASSERT_TRUE(uitest::startWindowManager(windowManager, environment));
    auto xdotool = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments); };

    // A file to open, so that no open panel comes up at launch.
    testsupport::TemporaryDirectory loops;
    tagtest::writeAIFF(loops / "Beat.aif", tagtest::Tags {});
    // Where the window's contents are on the screen, once the window is up.
    auto startAndQuit = [&]() {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TAGGING_PROGRAM), { QString::fromStdString((loops / "Beat.aif").string()) });
        EXPECT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
        const QString window = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Tessaryn Loop Utility$" })
                                   .split('\n')
                                   .value(0);
        EXPECT_FALSE(window.isEmpty()) << program.readAllStandardError().toStdString();
        const QString place = xdotool({ "getwindowgeometry", window }).split('\n').value(1).trimmed();
        xdotool({ "windowactivate", "--sync", window, "key", "--clearmodifiers", "ctrl+q" });
        EXPECT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds));
        return place.toStdString();
    };
    const std::string first = startAndQuit();
    EXPECT_NE(first.find("Position:"), std::string::npos) << first;
    EXPECT_EQ(startAndQuit(), first);
    EXPECT_EQ(startAndQuit(), first);
    windowManager.terminate();
    if (!windowManager.waitForFinished(5000))
        windowManager.kill();
}

TEST(Program, RefusesToStartWithoutASoundOutput)
{
    UITEST_START_XVFB(server);
    testsupport::TemporaryDirectory settings;
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    // The sound system chosen has no server under this name; its leftover files would not count.
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("jack"));
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("tessaryn-no-such-server"));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAGGING_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    const QString alert = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Tessaryn Loop Utility$" });
    ASSERT_FALSE(alert.isEmpty()) << program.readAllStandardError().toStdString();
    xdotool({ "windowfocus", "--sync", alert, "key", "--clearmodifiers", "Return" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds))
        << "the program ends once the alert is answered";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), EXIT_FAILURE) << "whoever started it learns that it did not run";
}

} // namespace
