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
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"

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
    const auto onsets = [](const std::vector<float>& samples) {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::abs(samples[i]) > 0.3f && (found.empty() || i - found.back() > 4410))
                found.push_back(i);
        return found;
    }(capture.Samples());
    ASSERT_GE(onsets.size(), 3u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < onsets.size(); ++i)
        gaps.push_back(double(onsets[i] - onsets[i - 1]));
    EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [](double gap) { return std::abs(gap - 22050.0) < 600.0; }))
        << ::testing::PrintToString(gaps);
}

} // namespace
