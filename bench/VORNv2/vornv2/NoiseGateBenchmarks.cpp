// The Noise Gate three ways on one 512-frame stereo block: its kernel called
// directly, through the host interface, and as the wrapped audio unit through
// the component layer; the difference is what the wrapper costs. (The gate
// beside ffmpeg's agate is among the dynamics kernels' minutes.)
#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThreadMark.h"
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/PlugIn/CDuskoPlugin.h"
#include "VORNv2/VORNExports.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr UInt32 kBlock = 512;

// Quiet noise with a decaying tone every half second: the gate opens and closes all the time.
std::vector<float> GatedSignal(std::size_t frames, int channel)
{
    std::vector<float> signal(frames);
    unsigned state = 7u + unsigned(channel);
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = 0.003f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        const std::size_t phase = i % 22050;
        const float tone = phase < 8000 ? 0.5f * std::exp(-float(phase) / 2000.0f)
                * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * float(i) / kRate)
                                        : 0.0f;
        signal[i] = noise + tone;
    }
    return signal;
}

void SetUpGate(CNoisegate& gate)
{
    gate.Setup(2, 2, kRate);
    gate.SetKeyInput(2);
    gate.Coefficients(-20.0f, -3.0f, -100.0f, 1.0f, 0.0f, 3.0f, 20000.0f, 20.0f, 0.0f, 0.0f, kRate);
}

struct Stereo {
    std::vector<float> left = GatedSignal(kBlock, 0), right = GatedSignal(kBlock, 1);
    std::vector<float> outLeft = std::vector<float>(kBlock), outRight = std::vector<float>(kBlock);
    static SDXfer Descriptor(std::vector<float>& samples)
    {
        SDXfer d;
        d.samples = samples.data();
        d.frames = static_cast<std::int32_t>(samples.size());
        return d;
    }
};

void kernelBlock(benchmark::State& state)
{
    CNoisegate gate;
    SetUpGate(gate);
    Stereo block;
    SDXfer in[4] = { Stereo::Descriptor(block.left), Stereo::Descriptor(block.right), Stereo::Descriptor(block.left),
        Stereo::Descriptor(block.right) };
    SDXfer out[2] = { Stereo::Descriptor(block.outLeft), Stereo::Descriptor(block.outRight) };
    long position = kBlock;
    for (auto _ : state) {
        gate.Process(in, out, position);
        position += kBlock;
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void hostInterfaceBlock(benchmark::State& state)
{
    CDuskoPlugin gate(179);
    gate.Setup(2);
    Stereo block;
    float* in[2] = { block.left.data(), block.right.data() };
    float* out[2] = { block.outLeft.data(), block.outRight.data() };
    long position = 0;
    for (auto _ : state) {
        RealtimeThreadMark renderThread;
        gate.Execute(in, out, position, kBlock);
        position += kBlock;
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

OSStatus FeedBlock(
    void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    auto* block = static_cast<Stereo*>(refCon);
    std::copy_n(block->left.data(), frames, static_cast<float*>(data->mBuffers[0].mData));
    std::copy_n(block->right.data(), frames, static_cast<float*>(data->mBuffers[1].mData));
    return noErr;
}

void wrappedUnitBlock(benchmark::State& state)
{
    VORNEnter();
    const ComponentDescription description { kAudioUnitType_Effect, 179, FourCharCode("ZRBK"), 0, 0 };
    AudioUnit unit = nullptr;
    if (OpenAComponent(FindNextComponent(nullptr, &description), &unit) != noErr) {
        state.SkipWithError("the wrapped gate does not open");
        VORNExit();
        return;
    }
    Stereo block;
    AURenderCallbackStruct callback { &FeedBlock, &block };
    AudioUnitSetProperty(
        unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback);
    AudioUnitInitialize(unit);
    AudioBufferListN<2> list;
    AudioTimeStamp stamp {};
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        RealtimeThreadMark renderThread;
        list->mBuffers[0] = AudioBuffer { 1, kBlock * 4, block.outLeft.data() };
        list->mBuffers[1] = AudioBuffer { 1, kBlock * 4, block.outRight.data() };
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(unit, &flags, &stamp, 0, kBlock, list.list());
        stamp.mSampleTime += kBlock;
        benchmark::DoNotOptimize(block.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    CloseComponent(unit);
    VORNExit();
}

} // namespace

BENCHMARK(kernelBlock);
BENCHMARK(hostInterfaceBlock);
BENCHMARK(wrappedUnitBlock);
