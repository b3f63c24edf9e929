// One device cycle of 512 stereo frames through a graph of a fed pass-through unit,
// an insert chain of N level units, the sequence-time unit and the null output,
// with a timed value posted for every cycle. Reported per cycle and per sample.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Audio/AudioUnitCalls.h"
#include "Audio/NullOutputUnit.h"
#include "Mixer/Model/GraphOwner.h"
#include "Mixer/Model/Module.h"
#include "Mixer/Model/ModuleChain.h"
#include "Mixer/Model/Parameter.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

// Times whole device cycles through a graph built once per run, outside the timed loop. Supply
// feeds the first module, each later module is installed on the one before it, and the null output
// pulls a cycle into two local channel buffers. The loop keeps its own frame count, which places
// the posted parameter values, and its own host time, which it passes to the output.
constexpr UInt32 kFrames = 512;

OSStatus Supply(
    void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32, UInt32 frames, AudioBufferList* data)
{
    // Each buffer gets the same ramp, derived from the stamp alone, so it runs on unbroken across
    // cycles: sample time 512 gives 512 % 100 = 12, hence 0.12.
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
        for (UInt32 i = 0; i < frames; ++i)
            static_cast<Float32*>(data->mBuffers[b].mData)[i] = Float32((SInt64(stamp->mSampleTime) + i) % 100) * 0.01f;
    return noErr;
}

void BM_GraphCycleThroughChain(benchmark::State& state)
{
    RegisterBuiltInUnits();
    NullOutputUnit::Register();
    KVGraphOwner owner;
    KVModule pass, sequenceTime, output;
    KVModuleChain chain;
    pass.Initialize({ kAudioUnitType_Mixer, kPassThroughSubtype, kBuiltInUnitManufacturer, 0, 0 });
    sequenceTime.Initialize({ kAudioUnitType_Mixer, kSequenceTimeSubtype, kBuiltInUnitManufacturer, 0, 0 });
    output.Initialize({ kAudioUnitType_Output, kAudioUnitSubType_NullOutput, kAudioUnitManufacturer_Platform, 0, 0 });
    std::vector<KVModule*> levels;
    for (int i = 0; i < state.range(0); ++i) {
        auto* level = new KVModule;
        level->Initialize({ kAudioUnitType_Mixer, kVolumeLevelSubtype, kBuiltInUnitManufacturer, 0, 0 });
        level->GetIndexedParameter(0)->SetCurrentValue(0.9f);
        chain.AddModule(level);
        levels.push_back(level);
    }
    // Modules are installed from source to output, because each call names the module it draws
    // from. This one has none, so its input takes the render callback instead.
    pass.Install(&owner, nullptr);
    AURenderCallbackStruct supplier { Supply, nullptr };
    AudioUnitSetProperty(
        pass.GetUnit(), kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &supplier, sizeof(supplier));
    chain.Install(&owner, &pass);
    sequenceTime.Install(&owner, chain.GetTail());
    output.Install(&owner, &sequenceTime);
    // The queue is attached to the chain's tail, so this must follow the chain's installation; the
    // detach at the end names the same tail.
    owner.AttachParameterEventQueue(chain.GetTail());
    owner.Initialize();
    AUGraphStart(owner.GetGraph());

    std::vector<Float32> left(kFrames), right(kFrames);
    AudioBufferListN<2> device;
    // One channel per buffer, 512 * 4 = 2048 bytes each. The list only points into the vectors, so
    // they must not be resized while cycles run.
    device->mBuffers[0] = { 1, UInt32(kFrames * sizeof(Float32)), left.data() };
    device->mBuffers[1] = { 1, UInt32(kFrames * sizeof(Float32)), right.data() };
    Float64 frame = 0.0;
    UInt64 host = 0;
    for (auto _ : state) {
        // With no levels there is nothing to post to, so the run of 0 renders without events.
        // Otherwise the value is due 100 frames into the coming cycle; it is 0.8 for the first
        // 1954 cycles (1953 * 512 = 999936) and 0.9 from then on.
        if (!levels.empty())
            levels.front()->GetIndexedParameter(0)->PostValueAtTime(frame < 1e6 ? 0.8f : 0.9f, frame + 100.0);
        NullOutputUnit::RenderCycle(output.GetUnit(), kFrames, host, device.list());
        frame += kFrames;
        host += 11'609'977;
        benchmark::DoNotOptimize(left.data());
    }
    // An item is one stereo frame, so the rate counts 512 per cycle, not 1024.
    state.SetItemsProcessed(state.iterations() * kFrames);
    // Teardown reverses the setup: the graph stops before the queue is detached from the tail.
    AUGraphStop(owner.GetGraph());
    owner.DetachParameterEventQueue(chain.GetTail());
}
BENCHMARK(BM_GraphCycleThroughChain)->Arg(0)->Arg(4)->Arg(16);

} // namespace
