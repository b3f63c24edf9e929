// The song plays in real time through a JACK server with its dummy driver,
// started by the test; a client of our own hears it arrive at the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "Middleman/Tests/RealTimePlayback.h"
#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"

namespace middlemantest {
namespace {

using namespace std::chrono_literals;

TEST(RealTimePlayback, SongPlaysThroughJackWithoutOverloadsAndEverySectionInPlace)
{
    testsupport::JackTestServer server;
    if (!server.WaitUntilReady())
        GTEST_SKIP() << "the JACK server (jackd with its dummy driver) could not start here";
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);

    PlaybackSong song;
    song.addStreamedBed(44100.0);
    song.loopWholePattern();
    // From the first burst on: the first pass, less the little lost while connecting.
    testsupport::JackCapture capture("middlemancapture", 44100 * 3, 0.01f);
    const RealTimeResult result
        = playInRealTime(song, 4.5, [&] { EXPECT_TRUE(capture.Connect("Tessaryn:outport 0")); });
    // The server runs at 44.1 kHz: the engine mixes at that rate and converts the 48 kHz files.
    EXPECT_EQ(result.rate, 44100.0);
    expectNoOverloads(result);
    // Within the resampling's few frames, unless a starved sequencer thread made a cue miss its cycle (256 frames).
    expectOnsetsInPlace(song, result, 12.0, 256.0);

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (capture.Count() < 44100 * 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_GT(PlaybackSong::onsets(capture.Samples()).size(), 5u) << "the bursts reached the server";
}

} // namespace
} // namespace middlemantest
