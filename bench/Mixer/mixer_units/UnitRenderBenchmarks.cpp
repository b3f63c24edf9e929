// The built-in units on the render road: stereo tracks of pass, level, panner and
// scoper summed by a unity mixer and metered, and the recording unit's conversion. The first benchmark checks
// that the mix is the tracks' sum (N tracks give N times what one gives, and one gives its tone) and that the
// conversion delivers the tone as big-endian integers of its size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/AudioUnitCalls.h"
#include "Audio/RealtimeThreadMark.h"
#include "Mixer/Units/AURecording.h"
#include "Mixer/Units/BuiltInUnits.h"
#include "OutputCheck.h"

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

// Tracks of pass, level, panner and scoper fed the tone, summed by a unity mixer and metered; rendered from
// the meter.
struct MixRoad {
    explicit MixRoad(int tracks);
    OSStatus render() { return road.render(meter); }
    // The channel of the last render.
    const Float32* out(UInt32 channel) const { return static_cast<const Float32*>(road.list->mBuffers[channel].mData); }

    Rendering road;
    AudioUnit mixer = nullptr;
    AudioUnit meter = nullptr;
};

MixRoad::MixRoad(int tracks)
{
    mixer = road.add(kUnityMixerSubtype);
    meter = road.add(kMeterSubtype);
    AURenderCallbackStruct callback { sine, nullptr };
    for (int t = 0; t < tracks; ++t) {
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
}

// What is wrong with the mix of `tracks` tracks: a few renders from the start, each channel must be `tracks`
// times one track's, and one track's the tone at a gain of its own between 0.1 and 1.
std::string MixFault(int tracks)
{
    MixRoad one(1), many(tracks);
    for (int cycle = 0; cycle < 4; ++cycle)
        if (one.render() != noErr || many.render() != noErr)
            return "render failed";
    for (UInt32 c = 0; c < 2; ++c) {
        const double gain = one.out(c)[10] / (((UInt32(3 * kFrames) + 10) % 100) * 0.01 - 0.5);
        if (!(gain >= 0.1 && gain <= 1.0))
            return "one track's channel " + std::to_string(c) + " is at a gain of " + std::to_string(gain);
        for (UInt32 k = 0; k < kFrames; ++k) {
            const double tone = ((UInt32(3 * kFrames) + k) % 100) * 0.01 - 0.5;
            if (std::fabs(one.out(c)[k] - gain * tone) > 1e-5
                || std::fabs(many.out(c)[k] - tracks * gain * tone) > 1e-4 * tracks)
                return "the mix of " + std::to_string(tracks) + " tracks is not their sum at frame "
                    + std::to_string(k);
        }
    }
    return {};
}

std::string ConversionFault(int bits);

void OutputsAreTheWorkMeasured(benchmark::State& state)
{
    for (auto _ : state) {
        for (const int tracks : { 8, 32, 128 })
            benchsupport::requireOutput(MixFault(tracks), "BM_TracksIntoUnityMixer");
        for (const int bits : { 16, 24 })
            benchsupport::requireOutput(ConversionFault(bits), "BM_RecordingConversion");
    }
}
BENCHMARK(OutputsAreTheWorkMeasured)->Iterations(1);

void BM_TracksIntoUnityMixer(benchmark::State& state)
{
    MixRoad mix(int(state.range(0)));
    for (auto _ : state)
        if (mix.render() != noErr)
            state.SkipWithError("render failed");
    reportRealtime(state);
}
BENCHMARK(BM_TracksIntoUnityMixer)->Arg(8)->Arg(32)->Arg(128);

// The recording unit fed the tone, converting to big-endian integers of `bits`, delivered to `proc`.
struct RecordingRoad {
    RecordingRoad(int bits, void (*proc)(void*, const void*, SInt32), void* context)
    {
        recorder = road.add(kRecordingSubtype);
        AURenderCallbackStruct callback { sine, nullptr };
        AudioUnitSetProperty(
            recorder, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof(callback));
        AudioUnitInitialize(recorder);
        AURecordingDataProcInfo info { proc, context };
        AudioUnitSetProperty(
            recorder, kAudioUnitProperty_RecordingDataProc, kAudioUnitScope_Global, 0, &info, sizeof(info));
        format.mBitsPerChannel = UInt32(bits);
        format.mBytesPerFrame = format.mBitsPerChannel / 8 * 2;
        AudioUnitSetProperty(
            recorder, kAudioUnitProperty_RecordingFormat, kAudioUnitScope_Global, 0, &format, sizeof(format));
    }
    OSStatus render() { return road.render(recorder); }

    Rendering road;
    AudioUnit recorder = nullptr;
    AudioStreamBasicDescription format {};
};

void keep(void* context, const void* data, SInt32 bytes)
{
    auto* kept = static_cast<std::vector<std::uint8_t>*>(context);
    kept->insert(kept->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
}

// What is wrong with a render's conversion to `bits`: it must deliver each frame of the tone, both channels,
// as a big-endian integer of full scale, to within a step.
std::string ConversionFault(int bits)
{
    std::vector<std::uint8_t> kept;
    RecordingRoad recording(bits, keep, &kept);
    if (recording.render() != noErr)
        return "render failed";
    const std::size_t width = std::size_t(bits) / 8;
    if (kept.size() != kFrames * 2 * width)
        return std::to_string(bits) + "-bit: " + std::to_string(kept.size()) + " bytes delivered, not "
            + std::to_string(kFrames * 2 * width);
    const double scale = double((1 << (bits - 1)) - 1);
    for (std::size_t at = 0; at < kept.size(); at += width) {
        std::int32_t value = std::int8_t(kept[at]);
        for (std::size_t b = 1; b < width; ++b)
            value = value * 256 + kept[at + b];
        const double tone = ((at / width / 2) % 100) * 0.01 - 0.5;
        if (std::fabs(value - tone * scale) > 1.0)
            return std::to_string(bits) + "-bit: frame " + std::to_string(at / width / 2) + " holds "
                + std::to_string(value) + " where the tone is " + std::to_string(tone * scale);
    }
    return {};
}

void discard(void*, const void* data, SInt32 bytes)
{
    benchmark::DoNotOptimize(data);
    benchmark::DoNotOptimize(bytes);
}

void BM_RecordingConversion(benchmark::State& state)
{
    RecordingRoad recording(int(state.range(0)), discard, nullptr);
    for (auto _ : state)
        if (recording.render() != noErr)
            state.SkipWithError("render failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrames * recording.format.mBytesPerFrame);
    reportRealtime(state);
}
BENCHMARK(BM_RecordingConversion)->Arg(16)->Arg(24);

} // namespace
