#include "EngineExport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "Document/CAudioSection.h"
#include "Engine/CEngine.h"
#include "Engine/IEngineRecorder.h"
#include "Plinthe/Sources/CFileAudioSource.h"

namespace exportbench {

namespace {

constexpr double kTempo = 120.0;

void putBigEndian(std::FILE* file, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

// A plain AIFF header for 16-bit stereo at 44.1 kHz; the sample bytes follow.
void putAIFFHeader(std::FILE* file, std::uint64_t frames)
{
    const std::uint64_t bytes = frames * 4;
    std::fputs("FORM", file);
    putBigEndian(file, 4 + 26 + 16 + bytes, 4);
    std::fputs("AIFFCOMM", file);
    putBigEndian(file, 18, 4);
    putBigEndian(file, 2, 2);
    putBigEndian(file, frames, 4);
    putBigEndian(file, 16, 2);
    putBigEndian(file, 16383 + 15, 2); // 44100 lies between 2^15 and 2^16
    putBigEndian(file, std::uint64_t(kRate) << (63 - 15), 8);
    std::fputs("SSND", file);
    putBigEndian(file, 8 + bytes, 4);
    putBigEndian(file, 0, 8);
}

struct Output {
    std::FILE* file = nullptr;
    std::uint64_t bytes = 0;

    static void receive(void* context, const void* data, SInt32 byteCount)
    {
        auto* output = static_cast<Output*>(context);
        output->bytes += std::fwrite(data, 1, std::size_t(byteCount), output->file);
    }
};

} // namespace

std::string exportMix(const std::vector<std::filesystem::path>& files, int seconds, const std::filesystem::path& output)
{
    // No device plays: the export pulls the mix itself.
    setenv("TESSARYN_AUDIO_BACKEND", "null", 0);
    const std::uint64_t frames = std::uint64_t(seconds) * std::uint64_t(kRate);
    // The recorder hands over one pull buffer at a time: write in larger pieces, as a file writer would
    // (setvbuf without a buffer of our own keeps the default size). Declared first so that it outlives the file.
    std::vector<char> writeBuffer(std::size_t(64) << 10);
    Output out;
    out.file = std::fopen(output.c_str(), "wb");
    if (!out.file)
        return "cannot write " + output.string();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(out.file, std::fclose);
    std::setvbuf(out.file, writeBuffer.data(), _IOFBF, writeBuffer.size());
    try {
        zeltrix::CSharedObjectRef<loop::CEngine> engine = new loop::CEngine();
        engine->setTempoChange(float(kTempo));
        const double beats = seconds * kTempo / 60.0;
        AudioStreamBasicDescription format {};
        format.mSampleRate = kRate;
        format.mFormatID = kAudioFormatLinearPCM;
        format.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        format.mBytesPerPacket = 4;
        format.mFramesPerPacket = 1;
        format.mBytesPerFrame = 4;
        format.mChannelsPerFrame = 2;
        format.mBitsPerChannel = 16;
        loop::IEngineRecorderRef recorder = engine->getEngineRecorder(&Output::receive, &out, &format);
        putAIFFHeader(out.file, frames);

        // A document opened only to be exported: its tracks are made once the engine renders offline, so
        // that their loops stream from disk as the mix proceeds instead of being loaded whole first.
        engine->setExportSampleRate(kRate);
        engine->setManualPullTimeRange(0.0, beats);
        engine->setManualPullMode(true);
        std::vector<loop::CAudioSectionRef> sections;
        std::vector<loop::IEngineTrackRef> tracks;
        for (const auto& path : files) {
            loop::IAudioSourceRef source = new loop::CFileAudioSource(path);
            loop::CAudioSectionRef section = new loop::CAudioSection(source, 0.0, beats);
            section->setMode(loop::CAudioSection::kModeOther);
            tracks.push_back(engine->newTrack(section));
            sections.push_back(section);
        }
        for (std::size_t i = 0; i < tracks.size(); ++i)
            tracks[i]->cueAudioSectionAtBeat(sections[i], 0.0, 0.0, 0.0, false, 1.0, 1.0);
        recorder->startRecordingNow();
        double position = 0.0;
        while (engine->manualPullABuffer(nullptr, &position)) { }
        recorder->stopRecordingNow();
        engine->setManualPullMode(false);
        engine->removeEngineRecorder(recorder);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    if (out.bytes != frames * 4)
        return "the export holds " + std::to_string(out.bytes / 4) + " frames instead of " + std::to_string(frames);
    return {};
}

} // namespace exportbench
