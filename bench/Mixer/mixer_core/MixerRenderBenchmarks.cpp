// Render cost of a mixer with N stereo tracks (panner and level on each, the
// master meter and chains behind them) for 512-frame buffers on the null
// output, reported as a multiple of real time at 44.1 kHz. A mixer's unity
// mixer has 130 inputs, so larger counts render several mixers of 128 tracks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "Audio/NullOutputUnit.h"
#include "Mixer/Model/AudioSupplierUPPWrapper.h"
#include "Mixer/Model/Mixer.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/Track.h"
#include "Mixer/Model/Transport.h"
#include "Mixer/Units/BuiltInUnits.h"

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

void RenderTracks(benchmark::State& state)
{
    setenv("TESSARYN_AUDIO_BACKEND", "null", 0);
    RegisterBuiltInUnits();
    NullOutputUnit::Register();
    static const KVAudioSupplierUPP proc = NewKVAudioSupplierUPP(Supply);

    const auto tracks = UInt32(state.range(0));
    std::vector<std::unique_ptr<KVMixer>> mixers;
    for (UInt32 first = 0; first < tracks; first += kTracksPerMixer) {
        auto& mixer = *mixers.emplace_back(std::make_unique<KVMixer>());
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

    std::vector<Float32> left(kFrames), right(kFrames);
    AudioBufferListN<2> device;
    device->mBuffers[0] = { 1, kFrames * sizeof(Float32), left.data() };
    device->mBuffers[1] = { 1, kFrames * sizeof(Float32), right.data() };
    UInt64 hostTime = 1'000'000'000ull;
    const UInt64 step = NullOutputUnit::FramesToHostTime(kFrames, 44100.0);
    for (auto _ : state) {
        for (auto& mixer : mixers)
            if (NullOutputUnit::RenderCycle(mixer->GetOutputModule()->GetUnit(), kFrames, hostTime, device.list())
                != noErr)
                state.SkipWithError("render failed");
        hostTime += step;
        benchmark::DoNotOptimize(left.data());
    }
    for (auto& mixer : mixers)
        mixer->GetTransport()->Stop();
    const double seconds = double(state.iterations()) * kFrames / 44100.0;
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(RenderTracks)->Arg(8)->Arg(32)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);
