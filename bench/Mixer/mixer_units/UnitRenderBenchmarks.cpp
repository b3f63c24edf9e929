// The built-in units on the render road: stereo tracks of pass, level, panner and
// scoper summed by a unity mixer and metered, and the recording unit's conversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThreadMark.h"
#include "Mixer/Units/AURecording.h"
#include "Mixer/Units/BuiltInUnits.h"

namespace {

constexpr UInt32 kFrames = 512;
constexpr double kSampleRate = 44100.0;

OSStatus sine(
    void*, AudioUnitRenderActionFlags*, const AudioTimeStamp* stamp, UInt32, UInt32 frames, AudioBufferList* data)
{
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* samples = static_cast<Float32*>(data->mBuffers[b].mData);
        for (UInt32 k = 0; k < frames; ++k)
            samples[k] = Float32(((UInt32(stamp->mSampleTime) + k) % 100) * 0.01 - 0.5);
    }
    return noErr;
}

AudioUnit open(OSType subtype)
{
    // Naming the registration keeps the library linked: nothing else here calls into it.
    RegisterBuiltInUnits();
    OSType type
        = subtype == kMeterSubtype || subtype == kRecordingSubtype ? kAudioUnitType_Effect : kAudioUnitType_Mixer;
    ComponentDescription description { type, subtype, kBuiltInUnitManufacturer, 0, 0 };
    return OpenComponent(FindNextComponent(nullptr, &description));
}

void connect(AudioUnit destination, UInt32 input, AudioUnit source)
{
    AudioUnitConnection connection { source, 0, input };
    AudioUnitSetProperty(
        destination, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, input, &connection, sizeof(connection));
}

struct Rendering {
    std::vector<AudioUnit> units;
    AudioBufferListN<2> list;
    AudioTimeStamp stamp {};
    ~Rendering()
    {
        for (AudioUnit unit : units)
            CloseComponent(unit);
    }
    AudioUnit add(OSType subtype)
    {
        units.push_back(open(subtype));
        return units.back();
    }
    OSStatus render(AudioUnit unit)
    {
        AudioUnitRenderActionFlags flags = 0;
        list->mNumberBuffers = 2;
        for (UInt32 b = 0; b < 2; ++b)
            list->mBuffers[b] = AudioBuffer { 1, kFrames * 4, nullptr };
        RealtimeThreadMark renderThread;
        OSStatus status = AudioUnitRender(unit, &flags, &stamp, 0, kFrames, list.list());
        stamp.mSampleTime += kFrames;
        return status;
    }
};

void reportRealtime(benchmark::State& state)
{
    state.counters["x realtime"]
        = benchmark::Counter(double(kFrames) / kSampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TracksIntoUnityMixer(benchmark::State& state)
{
    Rendering road;
    AudioUnit mixer = road.add(kUnityMixerSubtype);
    AudioUnit meter = road.add(kMeterSubtype);
    AURenderCallbackStruct callback { sine, nullptr };
    for (int t = 0; t < state.range(0); ++t) {
        AudioUnit stages[] = { road.add(kPassThroughSubtype), road.add(kVolumeLevelSubtype),
            road.add(kSurroundPannerSubtype), road.add(kScoperSubtype) };
        AudioUnitSetProperty(
            stages[0], kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback));
        for (AudioUnit unit : stages)
            AudioUnitInitialize(unit);
        for (int s = 1; s < 4; ++s)
            connect(stages[s], 0, stages[s - 1]);
        AudioUnitSetParameter(stages[1], 0, kAudioUnitScope_Global, 0, 0.8f, 0);
        AudioUnitSetParameter(stages[2], 0, kAudioUnitScope_Global, 0, 0.3f, 0);
        AudioUnitSetParameter(stages[3], 0, kAudioUnitScope_Global, 0, 0.0f, 0);
        connect(mixer, UInt32(t), stages[3]);
    }
    AudioUnitInitialize(mixer);
    AudioUnitInitialize(meter);
    connect(meter, 0, mixer);
    AudioUnitSetParameter(meter, 5, kAudioUnitScope_Global, 0, 1.0f, 0);
    for (auto _ : state)
        if (road.render(meter) != noErr)
            state.SkipWithError("render failed");
    reportRealtime(state);
}
BENCHMARK(BM_TracksIntoUnityMixer)->Arg(8)->Arg(32)->Arg(128);

void discard(void*, const void* data, SInt32 bytes)
{
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(bytes);
}

void BM_RecordingConversion(benchmark::State& state)
{
    Rendering road;
    AudioUnit recorder = road.add(kRecordingSubtype);
    AURenderCallbackStruct callback { sine, nullptr };
    AudioUnitSetProperty(
        recorder, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback));
    AudioUnitInitialize(recorder);
    AURecordingDataProcInfo info { discard, nullptr };
    AudioUnitSetProperty(
        recorder, kAudioUnitProperty_RecordingDataProc, kAudioUnitScope_Global, 0, &info, sizeof(info));
    AudioStreamBasicDescription format {};
    format.mBitsPerChannel = UInt32(state.range(0));
    format.mBytesPerFrame = format.mBitsPerChannel / 8 * 2;
    AudioUnitSetProperty(
        recorder, kAudioUnitProperty_RecordingFormat, kAudioUnitScope_Global, 0, &format, sizeof(format));
    for (auto _ : state)
        if (road.render(recorder) != noErr)
            state.SkipWithError("render failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrames * format.mBytesPerFrame);
    reportRealtime(state);
}
BENCHMARK(BM_RecordingConversion)->Arg(16)->Arg(24);

} // namespace
