// Render paths of the unit base: an effect fed by a callback, and a chain pulled through
// a connection's fast entry.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/AudioUnitCalls.h"
#include "Audio/AudioUnitParameters.h"
#include "Audio/RealtimeThreadMark.h"
#include "AudioUnitBase/AUEffectBase.h"
#include "AudioUnitBase/ComponentEntryPoint.h"

namespace {

// Times pulling audio through one gain effect or four in a row, and setting a parameter that has a
// listener attached. The first unit takes its input from a callback that writes a constant, and
// each later unit is connected to the output of the one before it. Rendering the last unit
// therefore pulls the whole chain back to the callback. Units, connections and output buffers are
// set up before the timed loop and closed after it.
constexpr OSType kManufacturer = FourCharCode("bNch");

class Gain : public AUEffectBase {
public:
    class Kernel : public AUKernelBase {
    public:
        explicit Kernel(Gain* unit)
            : m_unit(unit)
        {
        }
        void Process(const Float32* in, Float32* out, UInt32 frames, UInt32 stride, bool& silence) override
        {
            // Read once per call, so one gain holds for the whole block and a change is heard from
            // the next call on.
            Float32 gain = m_unit->Globals()->GetParameter(0);
            for (UInt32 i = 0; i < frames; ++i)
                out[i * stride] = in[i * stride] * gain;
            // Cleared whatever the input holds, so even a block of zeros is passed on as sound.
            silence = false;
        }

    private:
        Gain* m_unit;
    };
    explicit Gain(ComponentInstance instance)
        : AUEffectBase(instance)
    {
        // Halves the signal: the 0.25 from the callback leaves one unit as 0.125 and four units as
        // 0.015625.
        Globals()->SetParameter(0, 0.5f);
    }
    std::unique_ptr<AUKernelBase> NewKernel() override { return std::make_unique<Kernel>(this); }
};

OSStatus fill(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
{
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        std::fill_n(static_cast<Float32*>(data->mBuffers[b].mData), frames, 0.25f);
    return noErr;
}

AudioUnit openGain()
{
    // The static registers the component on the first call only; later calls open further
    // instances of it.
    static Component component = ComponentEntryPoint<Gain>::Register(
        kAudioUnitType_Effect, FourCharCode("gain"), kManufacturer, "Bench: Gain");
    AudioUnit unit = OpenComponent(component);
    AudioUnitInitialize(unit);
    return unit;
}

struct Output {
    explicit Output(UInt32 frames)
        : left(frames)
        , right(frames)
    {
        // One channel per buffer, sized in bytes: 512 frames make 2048. The list points into the
        // vectors, so they must not be resized.
        list->mBuffers[0] = { 1, UInt32(frames * sizeof(Float32)), left.data() };
        list->mBuffers[1] = { 1, UInt32(frames * sizeof(Float32)), right.data() };
    }
    std::vector<Float32> left, right;
    AudioBufferListN<2> list;
};

void renderChain(benchmark::State& state, int length)
{
    UInt32 frames = UInt32(state.range(0));
    std::vector<AudioUnit> chain;
    for (int i = 0; i < length; ++i)
        chain.push_back(openGain());
    AURenderCallbackStruct callback { fill, nullptr };
    AudioUnitSetProperty(
        chain.front(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback));
    // Starts at 1 because the first unit has the callback: four units make three connections.
    for (int i = 1; i < length; ++i) {
        AudioUnitConnection connection { chain[i - 1], 0, 0 };
        AudioUnitSetProperty(
            chain[i], kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0, &connection, sizeof(connection));
    }
    Output output(frames);
    AudioTimeStamp stamp {};
    for (auto _ : state) {
        RealtimeThreadMark renderThread;
        AudioUnitRenderActionFlags flags = 0;
        if (AudioUnitRender(chain.back(), &flags, &stamp, 0, frames, output.list.list()) != noErr)
            state.SkipWithError("render failed");
        // Moves on by the block just rendered (0, 512, 1024), so each pull asks for a new slice of
        // time.
        stamp.mSampleTime += frames;
        benchmark::DoNotOptimize(output.left.data());
    }
    // Counts output samples of both channels, whatever the chain's length: 512 frames give 1024
    // items.
    state.SetItemsProcessed(state.iterations() * frames * 2);
    for (AudioUnit unit : chain)
        CloseComponent(unit);
}

void BM_EffectRender(benchmark::State& state) { renderChain(state, 1); }
BENCHMARK(BM_EffectRender)->Arg(64)->Arg(512)->Arg(1024);

void BM_ConnectedChainOfFourRender(benchmark::State& state) { renderChain(state, 4); }
BENCHMARK(BM_ConnectedChainOfFourRender)->Arg(512);

void BM_ParameterSetWithListener(benchmark::State& state)
{
    AudioUnit unit = openGain();
    AUParameterListenerRef listener = nullptr;
    // The callback is empty, so the listener adds no work of its own to the figure.
    AUListenerCreate(
        [](void*, void*, const AudioUnitParameter*, Float32) {}, nullptr, nullptr, nullptr, 0.0f, &listener);
    AudioUnitParameter parameter { unit, 0, kAudioUnitScope_Global, 0 };
    AUListenerAddParameter(listener, nullptr, &parameter);
    Float32 value = 0;
    for (auto _ : state)
        AUParameterSet(nullptr, nullptr, &parameter, value += 0.001f, 0);
    // Goes before the unit its parameter names is closed.
    AUListenerDispose(listener);
    CloseComponent(unit);
}
BENCHMARK(BM_ParameterSetWithListener);

} // namespace
