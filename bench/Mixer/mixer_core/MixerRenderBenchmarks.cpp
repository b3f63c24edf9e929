// Render cost of a mixer with N stereo tracks (panner and level on each, the
// master meter and chains behind them) for 512-frame buffers on the null
// output, reported as a multiple of real time at 44.1 kHz. A mixer's unity
// mixer has 130 inputs, so larger counts render several mixers of 128 tracks. The first benchmark checks that
// a mixer's output is its tracks' sum: N tracks give N times what one gives, and one gives what it is fed.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Audio/NullOutputUnit.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "OutputCheck.h"

namespace {

constexpr UInt32 kFrames = 512;
constexpr UInt32 kTracksPerMixer = 128;

OSStatus Supply(void*, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean*)
{
    for (UInt32 c = 0; c < channels; ++c)
        for (UInt32 i = 0; i < frames; ++i)
            buffers[c][i] = Float32(std::fmod(sampletime + i, 100.0) * 1e-3);
    return noErr;
}

// Mixers of up to 128 tracks each, `tracks` in all, playing on the null output, rendered a cycle at a time
// into one device buffer.
class Mixers {
public:
    explicit Mixers(UInt32 tracks)
    {
        setenv("TESSARYN_AUDIO_BACKEND", "null", 0);
        RegisterBuiltInUnits();
        NullOutputUnit::Register();
        static const KVAudioSupplierUPP proc = NewKVAudioSupplierUPP(Supply);
        for (UInt32 first = 0; first < tracks; first += kTracksPerMixer) {
            auto& mixer = *m_mixers.emplace_back(std::make_unique<KVMixer>());
            mixer.SetOutputDevice(kAudioUnitSubType_NullOutput, kAudioDeviceUnknown);
            mixer.SetMixFormat(0, 0.0, true);
            mixer.KVGraphOwner::Initialize();
            for (UInt32 i = first; i < std::min(tracks, first + kTracksPerMixer); ++i) {
                KVTrack* track = mixer.CreateTrack(kKVTrackFeaturePanner | kKVTrackFeatureLevel);
                track->SetInputFormat(2, 44100.0);
                track->SetInputSupplier(new KVAudioSupplierUPPWrapper(proc, nullptr), true);
                track->SetEnabledImmediate(true);
            }
            mixer.GetOverallLevelModule()->EnableMetering();
            mixer.GetTransport()->Start();
        }
        m_device->mBuffers[0] = { 1, kFrames * sizeof(Float32), left.data() };
        m_device->mBuffers[1] = { 1, kFrames * sizeof(Float32), right.data() };
    }
    ~Mixers()
    {
        for (auto& mixer : m_mixers)
            mixer->GetTransport()->Stop();
    }

    // One cycle of every mixer; false when one failed.
    bool render()
    {
        bool rendered = true;
        for (auto& mixer : m_mixers)
            rendered
                = NullOutputUnit::RenderCycle(mixer->GetOutputModule()->GetUnit(), kFrames, m_hostTime, m_device.list())
                    == noErr
                && rendered;
        m_hostTime += NullOutputUnit::FramesToHostTime(kFrames, 44100.0);
        return rendered;
    }

    std::vector<Float32> left = std::vector<Float32>(kFrames), right = std::vector<Float32>(kFrames);

private:
    std::vector<std::unique_ptr<KVMixer>> m_mixers;
    AudioBufferListN<2> m_device;
    UInt64 m_hostTime = 1'000'000'000ull;
};

// What is wrong with a mixer of `tracks` tracks: some cycles from the start, each channel must be `tracks`
// times a mixer of one track's, and that one's what its track is fed at a gain of its own between 0.1 and 1.
std::string MixFault(UInt32 tracks)
{
    Mixers one(1), many(tracks);
    for (int cycle = 0; cycle < 8; ++cycle)
        if (!one.render() || !many.render())
            return "render failed";
    for (const auto channel : { &Mixers::left, &Mixers::right }) {
        const std::vector<Float32>& single = one.*channel;
        const std::vector<Float32>& all = many.*channel;
        double gain = 0.0;
        for (UInt32 i = 0; i < kFrames; ++i) {
            const double fed = std::fmod(double(7 * kFrames + i), 100.0) * 1e-3;
            if (gain == 0.0 && fed > 0.01)
                gain = single[i] / fed;
            if (std::fabs(single[i] - gain * fed) > 1e-5
                || std::fabs(all[i] - double(tracks) * single[i]) > 1e-4 * tracks)
                return "the mix of " + std::to_string(tracks) + " tracks is not their sum at frame "
                    + std::to_string(i);
        }
        if (!(gain >= 0.1 && gain <= 1.0))
            return "a track plays at a gain of " + std::to_string(gain);
    }
    return {};
}

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state)
        for (const UInt32 tracks : { 8u, 32u, 128u })
            benchsupport::requireOutput(MixFault(tracks), "RenderTracks");
}

void RenderTracks(benchmark::State& state)
{
    Mixers mixers(UInt32(state.range(0)));
    for (auto _ : state) {
        if (!mixers.render())
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(mixers.left.data());
    }
    const double seconds = double(state.iterations()) * kFrames / 44100.0;
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1);
BENCHMARK(RenderTracks)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
