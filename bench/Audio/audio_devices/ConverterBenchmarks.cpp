// Cost of the rate and sample-format conversions the output units and track inputs run per buffer. The first
// benchmark checks that each conversion measured gives the tone it is fed at the new rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Audio/AudioConverter.h"
#include "OutputCheck.h"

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

// A converter from 44.1 kHz to the rate with the algorithm (0 medium, 1 polyphase), fed a tone.
struct Conversion {
    Conversion(double rate, bool polyphase)
    {
        AudioStreamBasicDescription in = Planar(44100.0), out = Planar(rate);
        AudioConverterNew(&in, &out, &converter);
        UInt32 algorithm = polyphase ? kAudioUnitSRCAlgorithm_Polyphase : kAudioUnitSRCAlgorithm_MediumQuality;
        AudioConverterSetProperty(converter, kAudioConverterSampleRateConverterAlgorithm, 4, &algorithm);
    }
    ~Conversion() { AudioConverterDispose(converter); }

    // 512 stereo frames converted; answers how many it gave.
    UInt32 fill()
    {
        list->mBuffers[0] = { 1, 512 * 4, left.data() };
        list->mBuffers[1] = { 1, 512 * 4, right.data() };
        UInt32 frames = 512;
        AudioConverterFillComplexBuffer(converter, Sine::Pull, &source, &frames, list.list(), nullptr);
        return frames;
    }

    AudioConverterRef converter = nullptr;
    Sine source;
    std::vector<float> left = std::vector<float>(512), right = std::vector<float>(512);
    AudioBufferListN<2> list;
};

// What is wrong with a conversion's output: past its first buffer, both channels must be the tone fed, a sine
// of full scale at 0.06 radians a frame of 44.1 kHz, at the new rate: its frequency within a hundredth and its
// peaks within a twentieth.
std::string ConversionFault(double rate, bool polyphase)
{
    Conversion conversion(rate, polyphase);
    conversion.fill();
    std::vector<float> heard;
    for (int buffer = 0; buffer < 16; ++buffer) {
        const UInt32 frames = conversion.fill();
        if (frames != 512)
            return "a fill gave " + std::to_string(frames) + " frames of 512";
        for (UInt32 i = 0; i < frames; ++i)
            if (conversion.left[i] != conversion.right[i])
                return "its channels differ";
        heard.insert(heard.end(), conversion.left.begin(), conversion.left.end());
    }
    std::size_t first = 0, last = 0, crossings = 0;
    float peak = 0.0f;
    for (std::size_t i = 1; i < heard.size(); ++i) {
        peak = std::max(peak, std::fabs(heard[i]));
        if ((heard[i - 1] < 0.0f) != (heard[i] < 0.0f)) {
            first = crossings++ ? first : i;
            last = i;
        }
    }
    const double expected = 0.06 * 44100.0 / (2.0 * M_PI);
    const double frequency = crossings > 2 ? double(crossings - 1) / 2.0 / (double(last - first) / rate) : 0.0;
    if (std::fabs(frequency - expected) > 0.01 * expected || std::fabs(peak - 1.0f) > 0.05f)
        return "at " + std::to_string(int(rate)) + " Hz it gives " + std::to_string(frequency) + " Hz at a peak of "
            + std::to_string(peak) + ", not the " + std::to_string(expected) + " Hz fed at full scale";
    return {};
}

const std::pair<double, bool> kConversions[] = { { 44100, false }, { 48000, false }, { 48000, true }, { 96000, true } };

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& [rate, polyphase] : kConversions)
            benchsupport::requireOutput(ConversionFault(rate, polyphase), "ConvertStereoBuffer");
}

// 512 stereo frames per fill: args are the output rate and the algorithm (0 medium, 1 polyphase).
void ConvertStereoBuffer(benchmark::State& state)
{
    Conversion conversion(double(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        conversion.fill();
        benchmark::DoNotOptimize(conversion.left.data());
    }
    // Real time of one buffer over the time it took: above 1 runs faster than real time.
    state.counters["x_realtime"]
        = benchmark::Counter(512.0 / double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1);
BENCHMARK(ConvertStereoBuffer)->Args({ 44100, 0 })->Args({ 48000, 0 })->Args({ 48000, 1 })->Args({ 96000, 1 });
