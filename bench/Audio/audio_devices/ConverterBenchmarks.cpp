// Cost of the rate and sample-format conversions the output units and track inputs run per buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Audio/AudioConverter.h"

namespace {

struct Sine {
    double phase = 0.0;
    std::vector<float> block = std::vector<float>(1 << 16);
    static OSStatus Pull(
        AudioConverterRef, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* context)
    {
        auto* self = static_cast<Sine*>(context);
        *packets = std::min<UInt32>(*packets, UInt32(self->block.size() / 2));
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
            auto* samples = static_cast<float*>(data->mBuffers[b].mData);
            for (UInt32 f = 0; f < *packets; ++f)
                samples[f] = float(std::sin(self->phase + f * 0.06));
            data->mBuffers[b].mDataByteSize = *packets * 4;
        }
        self->phase += *packets * 0.06;
        return noErr;
    }
};

AudioStreamBasicDescription Planar(Float64 rate)
{
    return { rate, kAudioFormatLinearPCM, kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved, 4, 1,
        4, 2, 32, 0 };
}

// 512 stereo frames per fill: args are the output rate and the algorithm (0 medium, 1 polyphase).
void ConvertStereoBuffer(benchmark::State& state)
{
    AudioStreamBasicDescription in = Planar(44100.0), out = Planar(double(state.range(0)));
    AudioConverterRef converter = nullptr;
    AudioConverterNew(&in, &out, &converter);
    UInt32 algorithm = state.range(1) ? kAudioUnitSRCAlgorithm_Polyphase : kAudioUnitSRCAlgorithm_MediumQuality;
    AudioConverterSetProperty(converter, kAudioConverterSampleRateConverterAlgorithm, 4, &algorithm);
    Sine source;
    std::vector<float> left(512), right(512);
    AudioBufferListN<2> list;
    for (auto _ : state) {
        list->mBuffers[0] = { 1, 512 * 4, left.data() };
        list->mBuffers[1] = { 1, 512 * 4, right.data() };
        UInt32 frames = 512;
        AudioConverterFillComplexBuffer(converter, Sine::Pull, &source, &frames, list.list(), nullptr);
        benchmark::DoNotOptimize(left.data());
    }
    // Real time of one buffer over the time it took: above 1 runs faster than real time.
    state.counters["x_realtime"]
        = benchmark::Counter(512.0 / double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
    AudioConverterDispose(converter);
}

} // namespace

BENCHMARK(ConvertStereoBuffer)->Args({ 44100, 0 })->Args({ 48000, 0 })->Args({ 48000, 1 })->Args({ 96000, 1 });
