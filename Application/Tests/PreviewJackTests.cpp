// The tagging window's preview through a JACK server with its dummy driver, started by the
// test: the loop reaches the server, and the transport pauses, resumes and stops there too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Application/Tests/PreviewRecording.h"
#include "Application/Tests/TaggingWindowFixture.h"
#include "Foundation/NotificationCenter.h"
#include "Middleman/MatchMaker.h"
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"

#include <QLabel>

namespace {

class PreviewJackTest : public tagtest::TaggingWindowFixture {
protected:
    void SetUp() override
    {
        // The server waits for every client in every cycle: no frame of the preview or of the capture is
        // lost to a loaded machine.
        server = std::make_unique<testsupport::JackTestServer>(
            2, testsupport::JackTestServer::Cycles::kWaitForEveryClient);
        // The window is set up only with a server: a failed set-up still reaches TearDown.
        TESSARYN_ASSERT_JACK_SERVER_READY(*server);
        ::setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
        tagtest::TaggingWindowFixture::SetUp();
        windowSetUp = true;
    }
    void TearDown() override
    {
        if (windowSetUp)
            tagtest::TaggingWindowFixture::TearDown();
        ::unsetenv("TESSARYN_AUDIO_BACKEND");
    }
    bool windowSetUp = false;

    // Declared first, so it stops after everything that plays through it.
    std::unique_ptr<testsupport::JackTestServer> server;
};

// The loud clicks of the loop heard on the server: some two of them one after the other half a second apart.
void expectClicksHalfASecondApart(const std::vector<float>& samples)
{
    std::vector<std::size_t> onsets;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 0.3f && (onsets.empty() || i - onsets.back() > 4410))
            onsets.push_back(i);
    ASSERT_GE(onsets.size(), 3u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        gaps.push_back(double(onsets[i] - onsets[i - 1]));
    EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [](double gap) { return std::abs(gap - 22050.0) < 600.0; }))
        << ::testing::PrintToString(gaps);
}

TEST_F(PreviewJackTest, TheLoopPlaysThroughTheServerAndTheTransportPausesResumesAndStops)
{
    open({ writeLoop("loop.aif") });
    selectRows({ 0 });
    ASSERT_NE(controller->currentSection(), nullptr);
    EXPECT_EQ(configuration->getEngine()->getSampleRate(), 44100.0) << "the engine mixes at the server's rate";

    tagtest::PreviewRecording recording(configuration->getEngine(), 1.0);
    controller->play();
    ASSERT_TRUE(waitFor([&] { return configuration->getDisplayPlayheadLocation() > 1.0; }));
    controller->play();
    const double paused = controller->pausedPlayhead();
    EXPECT_GT(paused, 1.0);
    EXPECT_FALSE(configuration->playingTimeline());
    controller->play();
    EXPECT_DOUBLE_EQ(configuration->lastSetPlayheadLocation(), paused);
    testsupport::JackCapture capture("previewcapture", 88200, 0.05f);
    ASSERT_TRUE(capture.Connect("Tessaryn:outport 0"));
    ASSERT_TRUE(waitFor([&] { return capture.Count() >= 88200; })) << "the clicks reached the server";
    EXPECT_TRUE(recording.heardSound());
    controller->stop();
    EXPECT_FALSE(configuration->playingTimeline());
    EXPECT_EQ(configuration->getPlayheadLocation(), 0.0);
    // The loud clicks of the loop, half a second apart, are what the server heard.
    expectClicksHalfASecondApart(capture.Samples());
}

// The server ends under the playing preview: the transport shows it stopped and the words under it
// say once what happened and what to do; once the server is back, Play plays the loop again,
// heard on the new server, and the words go.
TEST_F(PreviewJackTest, TheServerEndingUnderThePreviewIsToldOnceAndPlayPlaysAgainOnceItIsBack)
{
    open({ writeLoop("loop.aif") });
    selectRows({ 0 });
    ASSERT_NE(controller->currentSection(), nullptr);
    auto* problem = find<QLabel>("previewProblemField");
    ASSERT_NE(problem, nullptr);
    int stops = 0;
    foundation::ObserverToken counting = foundation::NotificationCenter::defaultCenter().addObserver(
        MiddleManSoundOutputStoppedNotification, {}, [&](const foundation::Notification&) { ++stops; });
    controller->play();
    ASSERT_TRUE(waitFor([&] { return configuration->getDisplayPlayheadLocation() > 1.0; }));

    server->End();
    ASSERT_TRUE(waitFor([&] { return !controller->presenter().isPlaying(); })) << "the transport shows it stopped";
    EXPECT_FALSE(configuration->playingTimeline());
    EXPECT_TRUE(problem->isVisibleTo(window));
    EXPECT_EQ(problem->text().toStdString(),
        "The preview stopped: the sound output went away (its audio server stopped, or the device was "
        "disconnected). Start it again, then press Play.");

    server->StartAgain();
    ASSERT_TRUE(server->WaitUntilReady()) << server->WhyNotReady();
    controller->play();
    EXPECT_TRUE(controller->presenter().isPlaying());
    EXPECT_FALSE(problem->isVisibleTo(window)) << problem->text().toStdString();
    testsupport::JackCapture capture("restartcapture", 88200, 0.05f);
    ASSERT_TRUE(capture.Connect("Tessaryn:outport 0"));
    ASSERT_TRUE(waitFor([&] { return capture.Count() >= 88200; })) << "the clicks reached the new server";
    expectClicksHalfASecondApart(capture.Samples());
    EXPECT_EQ(stops, 1) << "one stop, told once";
    controller->stop();
}

} // namespace
