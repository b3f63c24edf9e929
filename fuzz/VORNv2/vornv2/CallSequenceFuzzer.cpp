// Drives the wrapped gate through any sequence of the calls a host makes:
// parameters, the private and standard properties, stream formats,
// initialisation, resets and renders of any length over samples of any value.
// Nothing may crash or read out of bounds, and every parameter stays a position.
#include "Audio/RealtimeThreadMark.h"
#include "FuzzByteReader.h"
#include "WrappedUnit.h"

#include "Foundation/PropertyList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Announced to the unit as its largest slice. The sample buffers hold twice as many frames, 8192,
// so the longest render asked for below, 4195 frames, still fits them.
constexpr UInt32 kMaxFrames = 4096;
constexpr AudioUnitPropertyID kProperties[] = { 45678, 45679, 45680, 64000, kAudioUnitProperty_GetUIComponentList,
    kAudioUnitProperty_TailTime, kAudioUnitProperty_ParameterValueStrings, kAudioUnitProperty_ParameterInfo,
    kAudioUnitProperty_BypassEffect, kAudioUnitProperty_Latency, kAudioUnitProperty_ParameterList, 65000 };
// 1e30 squared overflows a float to infinity, and 1e-40 is denormal, below the smallest normal
// float of about 1.2e-38.
constexpr float kSamples[] = { 0.0f, 0.5f, -1.0f, 1e30f, -1e30f, 1e-40f, std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN() };

struct Input {
    // A plain 2 does not convert implicitly to a vector, so these braces pick the count
    // constructor: two channels of 8192 samples, not a list of two elements.
    std::vector<std::vector<float>> channels { 2, std::vector<float>(kMaxFrames * 2) };
    // Static so that it fits the C callback type; the Input arrives through refCon. A buffer
    // without memory, one past the second, or a request for more than 8192 frames is left
    // unwritten, and the call still reports success.
    static OSStatus Pull(
        void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames, AudioBufferList* data)
    {
        auto* input = static_cast<Input*>(refCon);
        for (UInt32 b = 0; b < data->mNumberBuffers && b < 2; ++b)
            if (data->mBuffers[b].mData && frames <= input->channels[b].size())
                std::copy_n(input->channels[b].data(), frames, static_cast<float*>(data->mBuffers[b].mData));
        return noErr;
    }
};

void Render(AudioUnit unit, UInt32 frames, Float64 time)
{
    // Static, so they are allocated on the first call only, before the real-time mark below
    // exists.
    static std::vector<float> left(kMaxFrames * 2), right(kMaxFrames * 2);
    AudioBufferListN<2> list;
    // One channel per buffer, with its size in bytes: 512 frames give 2048.
    list->mBuffers[0] = AudioBuffer { 1, frames * UInt32(sizeof(float)), left.data() };
    list->mBuffers[1] = AudioBuffer { 1, frames * UInt32(sizeof(float)), right.data() };
    AudioTimeStamp stamp {};
    stamp.mSampleTime = time;
    stamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    // Declared last so that its scope holds little more than the render call. The result of that
    // call is ignored, because a unit uninitialised by an earlier step may refuse.
    RealtimeThreadMark renderThread;
    AudioUnitRender(unit, &flags, &stamp, 0, frames, list.list());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Must outlive the unit, which keeps its address as refCon. Old samples do not reach a later
    // render, since operation 8 refills both channels first.
    static Input input;
    AudioUnit unit = fuzzsupport::OpenWrappedGate();
    AURenderCallbackStruct callback { &Input::Pull, &input };
    AudioUnitSetProperty(
        unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback);
    UInt32 maxFrames = kMaxFrames;
    AudioUnitSetProperty(
        unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &maxFrames, sizeof maxFrames);

    fuzzsupport::ByteReader reader(data, size);
    Float64 time = 0.0;
    // The cap of 64 steps bounds the time one long input can take.
    for (int step = 0; step < 64 && !reader.empty(); ++step) {
        const auto operation = reader.read<std::uint8_t>() % 10;
        // Runs from 0 to 11, one past either end of the ids 1 to 10 that CheckParameters visits.
        // Some operations reuse it as an element or to derive a scope.
        const AudioUnitParameterID id = reader.read<std::uint8_t>() % 12;
        switch (operation) {
        case 0:
            // Scopes 0 to 3 are global, input, output and group. The value may be NaN or far out
            // of range; the check after the step shows whether it was stored that way.
            AudioUnitSetParameter(unit, id, reader.read<std::uint8_t>() % 4, 0, reader.read<float>(), 0);
            break;
        case 1: {
            AudioUnitParameterValue value = 0.0f;
            AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, reader.read<std::uint8_t>() % 2, &value);
            break;
        }
        case 2: {
            const AudioUnitPropertyID property = kProperties[reader.read<std::uint8_t>() % std::size(kProperties)];
            // Room for every answer, the converted value first.
            alignas(8) std::uint8_t answer[64] = {};
            const float value = reader.read<float>();
            std::memcpy(answer, &value, sizeof value);
            // An odd byte announces only 4 bytes, so that larger answers meet a buffer too small
            // for them.
            UInt32 answerSize = reader.read<std::uint8_t>() % 2 ? 4 : sizeof answer;
            if (AudioUnitGetProperty(unit, property, reader.read<std::uint8_t>() % 3, id, answer, &answerSize) == noErr
                && property == kAudioUnitProperty_ParameterValueStrings && answerSize == sizeof(void*)) {
                // The strings come as a pointer to a vector that the caller owns and must delete.
                // The size test ensures that a whole pointer was written before the bytes are read
                // as one.
                std::vector<std::string>* strings = nullptr;
                std::memcpy(&strings, answer, sizeof strings);
                delete strings;
            }
            break;
        }
        case 3: {
            const AudioUnitPropertyID property = kProperties[reader.read<std::uint8_t>() % std::size(kProperties)];
            // Leaves the switch before a value or scope is read, so such a step takes only three
            // bytes; the parameters are still checked.
            if (property == kAudioUnitProperty_ParameterValueStrings || property == kAudioUnitProperty_ParameterList)
                break;
            // Each property gets four raw bytes whatever it expects: tail time and latency are
            // eight-byte Float64 values, so their size is wrong here.
            const UInt32 value = reader.read<UInt32>();
            AudioUnitSetProperty(unit, property, reader.read<std::uint8_t>() % 3, id, &value, sizeof value);
            break;
        }
        case 4: {
            AudioStreamBasicDescription format {};
            format.mSampleRate = reader.read<std::uint8_t>() % 2 ? 96000.0 : double(reader.read<float>());
            format.mFormatID = kAudioFormatLinearPCM;
            format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
            // Non-interleaved formats count one channel per frame, so this stays 4 for any channel
            // count, including the 0 and 3 tried below.
            format.mBytesPerPacket = format.mBytesPerFrame = 4;
            format.mFramesPerPacket = 1;
            format.mChannelsPerFrame = reader.read<std::uint8_t>() % 4;
            format.mBitsPerChannel = 32;
            // Gives input scope for an even id and output scope for an odd one: 6 gives 1, 7 gives
            // 2.
            AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, 1 + id % 2, 0, &format, sizeof format);
            break;
        }
        case 5:
            AudioUnitInitialize(unit);
            break;
        case 6:
            AudioUnitUninitialize(unit);
            break;
        case 7:
            AudioUnitReset(unit, id % 4, reader.read<std::uint8_t>() % 2);
            break;
        case 8: {
            // From 0 to 4195, so the last 99 lengths exceed the announced maximum: 4100 passes
            // unchanged, while 4200 wraps to 4.
            const UInt32 frames = reader.read<std::uint16_t>() % (kMaxFrames + 100);
            const float sample = kSamples[reader.read<std::uint8_t>() % std::size(kSamples)];
            for (auto& channel : input.channels)
                std::fill(channel.begin(), channel.end(), sample);
            Render(unit, frames, time);
            // Advances even when the render was refused, so the next one starts where this one
            // would have ended.
            time += frames;
            break;
        }
        case 9: {
            foundation::PropertyList* saved = nullptr;
            UInt32 savedSize = sizeof saved;
            if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &saved, &savedSize)
                == noErr) {
                // The saved state belongs to the caller and is freed here after the unit has been
                // given it back. The property's value is a pointer, so the address of one is
                // passed, not the list itself.
                std::unique_ptr<foundation::PropertyList> state(saved);
                const foundation::PropertyList* reference = state.get();
                AudioUnitSetProperty(
                    unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &reference, sizeof reference);
            }
            break;
        }
        }
        // Checked after each step, so a failure points to the operation that caused it.
        fuzzsupport::CheckParameters(unit);
    }
    CloseComponent(unit);
    return 0;
}
