// The sound server ending and starting again under a playing preview, in the real program on a
// virtual X server with its keys: the preview says once, in words, that it stopped; Space while the
// server is away plays nothing and says why in words; once the server is back, Space plays the loop
// again, its clicks heard on the new server half a second apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>

#include "Application/Tests/TaggingFixtures.h"
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Tests/XvfbServer.h"

namespace {

namespace fs = std::filesystem;

std::size_t timesLogged(const std::string& log, const std::string& words)
{
    std::size_t count = 0;
    for (std::size_t at = log.find(words); at != std::string::npos; at = log.find(words, at + 1))
        ++count;
    return count;
}

// The loud clicks in what the server heard, each one's first frame.
std::vector<std::size_t> clicksIn(const std::vector<float>& samples)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.3f && (found.empty() || i - found.back() > 4410))
            found.push_back(i);
    return found;
}

// Whether two clicks heard one after the other lie half a second apart, as the loop holds them.
bool clicksHalfASecondApart(const std::vector<float>& samples)
{
    const std::vector<std::size_t> clicks = clicksIn(samples);
    for (std::size_t i = 1; i < clicks.size(); ++i)
        if (std::abs(double(clicks[i] - clicks[i - 1]) - 22050.0) < 600.0)
            return true;
    return false;
}

TEST(ProgramServerRestart, ThePreviewSaysOnceThatItStoppedAndSpacePlaysItAgainOnceTheServerIsBack)
{
    UITEST_START_XVFB(server);
    testsupport::JackTestServer jack(2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
    TESSARYN_ASSERT_JACK_SERVER_READY(jack);
    testsupport::TemporaryDirectory settings;
    testsupport::TemporaryDirectory loops;
    tagtest::writeAIFF(loops / "Beat.aif", tagtest::Tags {});
    QProcessEnvironment environment = server.programEnvironment(settings.path());
    environment.insert(QStringLiteral("TESSARYN_AUDIO_BACKEND"), QStringLiteral("jack"));
    auto xdotool
        = [&](const QStringList& arguments) { return uitest::runXdotool(environment, arguments).split('\n').value(0); };
    const fs::path errorFile = loops / "errors.txt";
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setStandardErrorFile(QString::fromStdString(errorFile.string()));
    program.start(QStringLiteral(TAGGING_PROGRAM), { QString::fromStdString((loops / "Beat.aif").string()) });
    ASSERT_TRUE(program.waitForStarted(uitest::kPatienceMilliseconds));
    auto errors = [&] {
        std::ifstream log(errorFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    };
    const QString window = xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Tessaryn Loop Utility" });
    ASSERT_FALSE(window.isEmpty()) << errors();
    auto space = [&] { xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "space" }); };
    // A second of the program's sound on the server, once it plays (its ports come with its playing).
    auto heard = [&](const char* name) {
        testsupport::JackCapture capture(name, 88200, 0.05f);
        if (!testsupport::waitUntil([&] { return capture.Connect("Tessaryn:outport 0"); })
            || !testsupport::waitUntil([&] { return capture.Count() >= 88200; }))
            return std::vector<float>();
        return capture.Samples();
    };

    // Space plays the loop selected at the start: its clicks reach the server.
    space();
    EXPECT_TRUE(clicksHalfASecondApart(heard("before"))) << "the preview is heard: " << errors();

    // The server ends under the preview: said once, in words.
    const std::string told = "The preview stopped: the sound output went away";
    jack.End();
    ASSERT_TRUE(testsupport::waitUntil([&] { return timesLogged(errors(), told) > 0; })) << errors();

    // Space while the server is away plays nothing, and the words say why (no status code).
    space();
    ASSERT_TRUE(testsupport::waitUntil([&] { return timesLogged(errors(), "The preview could not start") > 0; }))
        << errors();
    EXPECT_EQ(timesLogged(errors(), "The preview could not start: The sound output could not be started"), 1u)
        << errors();

    // The server is back under its name: Space plays the loop again, heard on the new server.
    jack.StartAgain();
    ASSERT_TRUE(jack.WaitUntilReady()) << "the server started again: " << jack.WhyNotReady();
    space();
    EXPECT_TRUE(clicksHalfASecondApart(heard("after"))) << "the preview plays again: " << errors();
    EXPECT_EQ(timesLogged(errors(), told), 1u) << "told once: " << errors();

    space();
    xdotool({ "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(uitest::kPatienceMilliseconds)) << "Ctrl+Q quits";
    EXPECT_EQ(program.exitCode(), 0) << errors();
    EXPECT_EQ(errors().find("ERROR: AddressSanitizer"), std::string::npos) << errors();
}

} // namespace
