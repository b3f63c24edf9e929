// A mixer with three tracks plays in real time on the default output unit
// through a JACK server with its dummy driver; what reaches JACK is captured
// by a client of our own and compared with the same mixer rendered cycle by
// cycle on the null output.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/JackCapture.h"
#include "TestSupport/JackTestServer.h"
#include "TestSupport/WaitUntil.h"

#include "Audio/AudioHardware.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Tests/MixerCoreRig.h"

using namespace mixercore;
using namespace std::chrono_literals;

namespace {

// The three tracks sum to a ramp that never repeats within the capture and is never zero.
Source Part(int k)
{
    Source source;
    source.signal = [k](Float64 frame, UInt32) {
        return Float32((std::fmod(frame, 100000.0) + 1.0) / 100001.0 / 3.0 + 0.001 * k);
    };
    return source;
}

constexpr std::size_t kCaptureFrames = 44100;

Float64 FrameOf(Float32 mixed) { return std::round((double(mixed) - 0.003) * 100001.0 - 1.0); }

void AddParts(KVMixer& mixer, Source* parts)
{
    for (int k = 0; k < 3; ++k) {
        KVTrack* track = mixer.CreateTrack(0);
        track->SetInputFormat(2, 44100.0);
        track->SetInputSupplier(new KVAudioSupplierUPPWrapper(Source::Proc(), &parts[k]), true);
        track->SetEnabledImmediate(true);
    }
}

} // namespace

TEST(MixerJack, PlaysInRealTimeWhatTheOfflineRenderMakes)
{
    testsupport::JackTestServer server;
    TESSARYN_ASSERT_JACK_SERVER_READY(server);
    setenv("TESSARYN_AUDIO_BACKEND", "jack", 1);
    RegisterUnits();

    Source live[3] = { Part(0), Part(1), Part(2) };
    KVMixer mixer;
    mixer.Initialize();
    AddParts(mixer, live);
    mixer.GetTransport()->SetStartTime(1000.0);
    mixer.GetTransport()->Start();

    std::vector<float> heard;
    {
        // Only the settled mix is kept: silence and the first glide of the master level are skipped.
        testsupport::JackCapture capture("mixcapture", kCaptureFrames, 0.0034f);
        ASSERT_TRUE(capture.Connect("Tessaryn:outport 0"));
        testsupport::waitUntil([&] { return capture.Count() >= kCaptureFrames; });
        ASSERT_EQ(capture.Count(), kCaptureFrames);
        heard = capture.Samples();
    }
    mixer.GetTransport()->Stop();

    // The same mixer offline, from the sequence frame the capture begins at; its own first glide
    // of the master level stays in the 1024 frames before the first one compared. A cycle the busy
    // server ran without the capture leaves a gap in what was heard, so the render goes on to the
    // last frame heard (within four times the capture, in case a heard value is no frame at all).
    Source parts[3] = { Part(0), Part(1), Part(2) };
    MixerRig rig;
    AddParts(rig.mixer, parts);
    const Float64 start = FrameOf(heard[1024]) - 1024;
    Float64 last = start + Float64(heard.size()) - 1;
    for (std::size_t i = 1024; i < heard.size(); ++i)
        last = std::max(last, std::min(FrameOf(heard[i]), start + 4.0 * Float64(heard.size())));
    rig.mixer.GetTransport()->SetStartTime(start);
    rig.mixer.GetTransport()->Start();
    std::vector<float> offline;
    while (Float64(offline.size()) <= last - start) {
        ASSERT_EQ(rig.Cycle(), noErr);
        offline.insert(offline.end(), rig.Channel(0), rig.Channel(0) + MixerRig::kFrames);
    }
    // Every mixed value names its sequence frame, so each heard sample is checked against the
    // offline render of that frame. A server without real-time scheduling may drop or repeat a
    // cycle on a busy machine; that moves the stream but changes no sample.
    std::size_t matching = 0, following = 0, firstMismatch = 0;
    for (std::size_t i = 1024; i < heard.size(); ++i) {
        const Float64 index = FrameOf(heard[i]) - start;
        if (index >= 0 && index < Float64(offline.size()) && offline[std::size_t(index)] == heard[i])
            ++matching;
        else if (firstMismatch == 0)
            firstMismatch = i;
        if (FrameOf(heard[i]) == FrameOf(heard[i - 1]) + 1)
            ++following;
    }
    const std::size_t checked = heard.size() - 1024;
    EXPECT_GT(matching, checked * 95 / 100) << "of " << checked << " frames; the first that differs is heard at "
                                            << firstMismatch << " as frame " << FrameOf(heard[firstMismatch]) - start;
    EXPECT_GT(following, checked * 95 / 100) << "of " << checked << " frames";
}
