/*
 * Builds audio sections from memory or from small WAVE files and drives the engine's rendering
 * without an output device. One path calls the feeder's render helper for a single track, the
 * other pulls the master mixer and so takes in the whole mix.
 */
#include "Engine/Tests/EngineTrackFixture.h"

#include <cmath>
#include <fstream>

#include "Engine/CFeeder.h"
#include "Plinthe/Sources/CFileAudioSource.h"
#include "Plinthe/Sources/CMemoryAudioSource.h"
#include "TestSupport/AllocationCounter.h"

namespace enginetest {

namespace {

void putLittleEndian(std::ofstream& out, std::uint32_t value, int bytes)
{
    // Shifting picks the low byte first whatever the host's byte order: 0x1234 in two bytes is
    // written as 0x34, 0x12.
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

} // namespace

loop::CAudioSectionRef memorySection(std::int32_t kind, std::uint8_t mode)
{
    loop::IAudioSourceRef source(new loop::CMemoryAudioSource(4.0, 2.0, kind));
    loop::CAudioSectionRef section(new loop::CAudioSection(source, 0.0, 4.0));
    section->setMode(mode);
    return section;
}

void writeConstantWave(const std::filesystem::path& path, std::uint32_t frames, float value)
{
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of WAVE, 24 of the format chunk and 8 of the
    // data chunk's header, then the samples.
    putLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2); // integer PCM
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, static_cast<std::uint32_t>(kRate), 4);
    putLittleEndian(out, static_cast<std::uint32_t>(kRate) * 4, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 16, 2);
    out.write("data", 4);
    putLittleEndian(out, dataBytes, 4);
    // Going through the signed type keeps the two's complement bits of negative values. 0.25
    // becomes 8191.75 and rounds to 8192.
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767.0f)));
    for (std::uint32_t i = 0; i < frames * 2; ++i)
        putLittleEndian(out, sample, 2);
}

loop::CAudioSectionRef fileSection(const std::filesystem::path& path, std::uint8_t mode)
{
    loop::IAudioSourceRef source(new loop::CFileAudioSource(path));
    loop::CAudioSectionRef section(new loop::CAudioSection(source, 0.0, 4.0));
    section->setMode(mode);
    return section;
}

OSStatus renderBlock(loop::CEngineTrack& track, double sampleTime, StereoBlock& block)
{
    Boolean silence = false;
    // From here to the return, allocations and frees on this thread count as the render thread's.
    testsupport::RealtimeThreadScope realtime;
    return loop::CFeeder::feederAudioSupplierHelper(
        track.getFeederSwitchData(), sampleTime, 2, kBlockFrames, block.channels, &silence);
}

OSStatus pullMixBlock(loop::CEngine& engine, std::vector<float>& block, double& time, UInt32& frames)
{
    // A caller that must not allocate while rendering passes a block that already has its size.
    if (block.empty())
        block.resize(kBlockFrames * 2);
    AudioBufferList buffers {};
    buffers.mNumberBuffers = 1;
    buffers.mBuffers[0].mNumberChannels = 2;
    buffers.mBuffers[0].mDataByteSize = static_cast<UInt32>(block.size() * sizeof(float));
    buffers.mBuffers[0].mData = block.data();
    // Set anew on each pull, since the mixer gets it by pointer: the room offered goes in, the
    // frames delivered come out.
    frames = static_cast<UInt32>(block.size() / 2);
    return KVMixerProcess(engine.getMasterMixer(), &buffers, &frames, &time);
}

void takeStagedSwitch(loop::CEngineTrack& track)
{
    loop::SFeederSwitchData* data = track.getFeederSwitchData();
    data->m_nextFeeder = nullptr;
    data->m_switchSample = -1.0;
}

} // namespace enginetest
