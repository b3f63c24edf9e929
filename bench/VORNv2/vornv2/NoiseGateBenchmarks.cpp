// The Noise Gate three ways, a 512-frame stereo block at a time of a second of signal that opens and closes
// it: its kernel called directly, through the host interface, and as the wrapped audio unit through the
// component layer; the difference is what the wrapper costs. (The gate beside ffmpeg's agate is among the
// dynamics kernels' minutes.) The first benchmark checks that the three ways do the same work: from the same
// start, each gives the kernel's output, block for block, and the gate closes on the signal.
#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThreadMark.h"
#include "Harnix/Dynamics/CNoisegate.h"
#include "Harnix/PlugIn/CDuskoPlugin.h"
#include "OutputCheck.h"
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

// Blocks of the signal in turn, from a second of it, and the output of one.
struct Stereo {
    static constexpr std::size_t kBlocks = 86;
    std::vector<float> left = GatedSignal(kBlocks * kBlock, 0), right = GatedSignal(kBlocks * kBlock, 1);
    std::vector<float> outLeft = std::vector<float>(kBlock), outRight = std::vector<float>(kBlock);
    std::size_t at = 0; // the first frame of the block being rendered

    float* inLeft() { return left.data() + at; }
    float* inRight() { return right.data() + at; }
    void next() { at = (at + kBlock) % left.size(); }
    static SDXfer Descriptor(float* samples)
    {
        SDXfer d;
        d.samples = samples;
        d.frames = static_cast<std::int32_t>(kBlock);
        return d;
    }
};

// The gate one of three ways, rendering the block again and again into its output.
class KernelWay {
public:
    KernelWay() { SetUpGate(m_gate); }
    void Render()
    {
        SDXfer in[4] = { Stereo::Descriptor(block.inLeft()), Stereo::Descriptor(block.inRight()),
            Stereo::Descriptor(block.inLeft()), Stereo::Descriptor(block.inRight()) };
        SDXfer out[2] = { Stereo::Descriptor(block.outLeft.data()), Stereo::Descriptor(block.outRight.data()) };
        m_gate.Process(in, out, m_position);
        m_position += kBlock;
        block.next();
    }
    Stereo block;

private:
    CNoisegate m_gate;
    long m_position = kBlock;
};

class HostInterfaceWay {
public:
    HostInterfaceWay() { m_gate.Setup(2); }
    void Render()
    {
        float* in[2] = { block.inLeft(), block.inRight() };
        float* out[2] = { block.outLeft.data(), block.outRight.data() };
        RealtimeThreadMark renderThread;
        m_gate.Execute(in, out, m_position, kBlock);
        m_position += kBlock;
        block.next();
    }
    Stereo block;

private:
    CDuskoPlugin m_gate { 179 };
    long m_position = 0;
};

OSStatus FeedBlock(
    void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    auto* block = static_cast<Stereo*>(refCon);
    std::copy_n(block->inLeft(), frames, static_cast<float*>(data->mBuffers[0].mData));
    std::copy_n(block->inRight(), frames, static_cast<float*>(data->mBuffers[1].mData));
    return noErr;
}

class WrappedUnitWay {
public:
    WrappedUnitWay()
    {
        VORNEnter();
        const ComponentDescription description { kAudioUnitType_Effect, 179, FourCharCode("ZRBK"), 0, 0 };
        if (OpenAComponent(FindNextComponent(nullptr, &description), &m_unit) != noErr) {
            m_unit = nullptr;
            return;
        }
        AURenderCallbackStruct callback { &FeedBlock, &block };
        AudioUnitSetProperty(
            m_unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback);
        AudioUnitInitialize(m_unit);
        m_stamp.mFlags = kAudioTimeStampSampleTimeValid;
    }
    ~WrappedUnitWay()
    {
        if (m_unit)
            CloseComponent(m_unit);
        VORNExit();
    }
    bool opened() const { return m_unit != nullptr; }
    void Render()
    {
        RealtimeThreadMark renderThread;
        m_list->mBuffers[0] = AudioBuffer { 1, kBlock * 4, block.outLeft.data() };
        m_list->mBuffers[1] = AudioBuffer { 1, kBlock * 4, block.outRight.data() };
        AudioUnitRenderActionFlags flags = 0;
        AudioUnitRender(m_unit, &flags, &m_stamp, 0, kBlock, m_list.list());
        m_stamp.mSampleTime += kBlock;
        block.next();
    }
    Stereo block;

private:
    AudioUnit m_unit = nullptr;
    AudioBufferListN<2> m_list;
    AudioTimeStamp m_stamp {};
};

template <typename Way> void Measure(benchmark::State& state, Way& way)
{
    for (auto _ : state) {
        way.Render();
        benchmark::DoNotOptimize(way.block.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// What is wrong with the other ways' output beside the kernel's: over the second of blocks from the start, each
// must be the kernel's, to within a float's rounding; and the gate must close, cutting the quiet noise.
std::string WaysFault()
{
    KernelWay kernel;
    HostInterfaceWay host;
    WrappedUnitWay unit;
    if (!unit.opened())
        return "the wrapped gate does not open";
    bool closed = false;
    for (std::size_t n = 0; n < Stereo::kBlocks; ++n) {
        const float* in = kernel.block.inLeft();
        kernel.Render();
        // Closed on the noise after the first tone, which opened it.
        for (UInt32 i = 0; i < kBlock && n * kBlock >= 11025; ++i)
            closed
                = closed || (std::fabs(in[i]) > 1e-3f && std::fabs(kernel.block.outLeft[i]) < 0.1f * std::fabs(in[i]));
        host.Render();
        unit.Render();
        for (UInt32 i = 0; i < kBlock; ++i) {
            const float expected[2] = { kernel.block.outLeft[i], kernel.block.outRight[i] };
            const auto near = [&](const Stereo& other, int c) {
                return std::fabs((c ? other.outRight[i] : other.outLeft[i]) - expected[c]) <= 1e-6f;
            };
            if (!near(host.block, 0) || !near(host.block, 1))
                return "the host interface's block " + std::to_string(n) + " is not the kernel's";
            if (!near(unit.block, 0) || !near(unit.block, 1))
                return "the wrapped unit's block " + std::to_string(n) + " is not the kernel's";
        }
    }
    return closed ? std::string() : "the gate never closes on the signal";
}

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state)
        benchsupport::requireOutput(WaysFault(), "hostInterfaceBlock and wrappedUnitBlock");
}

void kernelBlock(benchmark::State& state)
{
    KernelWay way;
    Measure(state, way);
}

void hostInterfaceBlock(benchmark::State& state)
{
    HostInterfaceWay way;
    Measure(state, way);
}

void wrappedUnitBlock(benchmark::State& state)
{
    WrappedUnitWay way;
    if (!way.opened()) {
        state.SkipWithError("the wrapped gate does not open");
        return;
    }
    Measure(state, way);
}

} // namespace

BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1);
BENCHMARK(kernelBlock);
BENCHMARK(hostInterfaceBlock);
BENCHMARK(wrappedUnitBlock);
