/*
 * Makes the input of engine scenario tests and collects their output. A signal function is sampled
 * into an audio file, a section is laid over such a file, and recorded bytes are turned back into
 * float channels. The six-byte frame described by format() is also what receive() and decode()
 * assume, so the three must change together.
 */
#include "Engine/Tests/ScenarioSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sndfile.h>

#include "Plinthe/Sources/CFileAudioSource.h"

namespace enginescenario {

void writeFile(
    const std::filesystem::path& path, const FileLayout& layout, double seconds, double (*signal)(double, int))
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(layout.rate);
    info.channels = layout.channels;
    info.format = layout.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, a null argument fetches the error of the failed open.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(std::lround(seconds * layout.rate));
    std::vector<float> samples(static_cast<std::size_t>(frames * layout.channels));
    for (sf_count_t i = 0; i < frames; ++i)
        for (int c = 0; c < layout.channels; ++c)
            samples[static_cast<std::size_t>(i * layout.channels + c)]
                = static_cast<float>(signal(static_cast<double>(i) / layout.rate, c));
    ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
}

loop::CAudioSectionRef fileSection(const std::filesystem::path& path, std::uint8_t mode, double beats)
{
    loop::IAudioSourceRef source(new loop::CFileAudioSource(path));
    loop::CAudioSectionRef section(new loop::CAudioSection(source, 0.0, beats));
    section->setMode(mode);
    return section;
}

AudioStreamBasicDescription Recording::format(double rate)
{
    AudioStreamBasicDescription format {};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    // Two channels of 3 packed bytes each.
    format.mBytesPerPacket = 6;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 6;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 24;
    return format;
}

void Recording::receive(void* context, const void* data, SInt32 byteCount)
{
    auto* recording = static_cast<Recording*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A delivery may end inside a frame, so bytes are queued first and only whole frames are
    // decoded: 1000 bytes give 166 frames and leave 4 for the next call.
    recording->pending.insert(recording->pending.end(), bytes, bytes + byteCount);
    std::size_t used = 0;
    for (; used + 6 <= recording->pending.size(); used += 6) {
        recording->left.push_back(decode(&recording->pending[used]));
        recording->right.push_back(decode(&recording->pending[used + 3]));
    }
    recording->pending.erase(recording->pending.begin(), recording->pending.begin() + long(used));
}

float Recording::decode(const std::uint8_t* b)
{
    // Shifting the 24 bits to the top and back down extends the sign: FF FF FF becomes -1.
    std::int32_t value = (std::int32_t(b[0]) << 24 | std::int32_t(b[1]) << 16 | std::int32_t(b[2]) << 8) >> 8;
    // 7F FF FF gives exactly 1.0, and 80 00 00 falls just below -1.0.
    return static_cast<float>(value / 8388607.0);
}

} // namespace enginescenario
