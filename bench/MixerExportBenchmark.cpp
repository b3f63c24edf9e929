// Offline export of 16 stereo tracks of 41 s into a 16-bit big-endian AIFF
// file, beside `sox -m` mixing the same material from 16 files into the same
// kind of file. Both write their result to a temporary folder; each reports
// its multiple of real time, and the mixer's run also its speed-up over sox.
// TESSARYN_EXPORT_SECONDS shortens or lengthens the material.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "API/MixerAPI.h"
#include "Audio/NullOutputUnit.h"
#include "Model/AudioSupplierUPPWrapper.h"
#include "Model/Mixer.h"
#include "Model/Track.h"
#include "Model/Transport.h"
#include "Units/BuiltInUnits.h"

// A sox process and an in-process KVMixer mix the same sixteen loops, and the wall time of each is
// compared with the length of the material. Both benchmarks share one static Material, built by
// whichever runs first and before its timed loop: sox reads its WAV files, while the mixer's
// tracks take the same samples as floats from memory through SupplyLoop. SoxMix leaves its time in
// g_soxSeconds, which MixerExport reads for the ratio, so the two must run in that order in one
// process.
extern char** environ;

namespace {

constexpr UInt32 kTracks = 16;
constexpr UInt32 kRate = 44100;
constexpr UInt32 kChunk = 4096;

// Accepts 1 to 3599; unset, zero, negative, non-numeric or larger values give 41. The upper bound
// also keeps the 32-bit size fields of the headers in range: 3599 s make 634,863,600 sample bytes.
UInt32 Seconds()
{
    const char* text = std::getenv("TESSARYN_EXPORT_SECONDS");
    const long seconds = text ? std::strtol(text, nullptr, 10) : 41;
    return seconds > 0 && seconds < 3600 ? UInt32(seconds) : 41;
}

// Writes the lowest `bytes` bytes of the value, most significant first, whatever the host's byte
// order: 18 in four bytes becomes 00 00 00 12.
void PutBE(std::FILE* file, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

void PutLE(std::FILE* file, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

// A plain AIFF header for 16-bit stereo at 44.1 kHz; the sample bytes follow.
void PutAIFFHeader(std::FILE* file, std::uint64_t frames)
{
    const std::uint64_t bytes = frames * 4;
    std::fputs("FORM", file);
    // The FORM size leaves out its own 8-byte header: 4 for "AIFF", 26 for the COMM chunk (8 +
    // 18), 16 for the SSND header with its two fields, then the samples. One second gives 46 +
    // 176400 = 176446.
    PutBE(file, 4 + 26 + 16 + bytes, 4);
    std::fputs("AIFFCOMM", file);
    PutBE(file, 18, 4);
    PutBE(file, 2, 2);
    PutBE(file, frames, 4);
    PutBE(file, 16, 2);
    // The rate is an 80-bit extended float: a biased exponent, then a 64-bit mantissa whose top
    // bit is explicit. The highest set bit of 44100 is bit 15, so shifting by 48 brings it to bit
    // 63.
    PutBE(file, 16383 + 15, 2); // 44100 lies between 2^15 and 2^16
    PutBE(file, std::uint64_t(kRate) << (63 - 15), 8);
    std::fputs("SSND", file);
    // The SSND size counts the two 4-byte fields, offset and block size, written as zeros next.
    PutBE(file, 8 + bytes, 4);
    PutBE(file, 0, 8);
}

// The material: each track loops one second of its own pair of sines, as 16-bit samples.
struct Material {
    Material()
        : seconds(Seconds())
        , folder(MakeFolder())
    {
        for (UInt32 t = 0; t < kTracks; ++t) {
            std::vector<std::int16_t>& loop = loops.emplace_back(std::size_t(kRate) * 2);
            // Every frequency is a whole number of hertz (110 and 113 for track 0, 1760 and 1763
            // for track 15), so one second holds whole cycles and the loop joins without a click.
            // Sixteen peaks of 2000 add up to at most 32000, so a sum at unity stays within 16
            // bits.
            for (UInt32 i = 0; i < kRate; ++i)
                for (UInt32 c = 0; c < 2; ++c)
                    loop[i * 2 + c]
                        = std::int16_t(2000.0 * std::sin(2.0 * M_PI * (110.0 * (t + 1) + 3.0 * c) * i / kRate));
            // The tracks read the same loop as floats, one plane per channel, as decoded ahead of the render.
            std::vector<Float32>& planes = floats.emplace_back(std::size_t(kRate) * 2);
            // The left plane fills indices 0 to 44099 and the right one starts at kRate, the
            // layout SupplyLoop relies on.
            for (UInt32 i = 0; i < kRate; ++i)
                for (UInt32 c = 0; c < 2; ++c)
                    planes[c * kRate + i] = Float32(loop[i * 2 + c]) * (1.0f / 32768.0f);
            // Must follow the filling of loops[t], which WriteWAV reads.
            WriteWAV(t);
        }
    }

    ~Material()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::filesystem::path MakeFolder()
    {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string; it then
        // holds the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "mixerexport-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        return pattern;
    }

    std::string TrackPath(UInt32 t) const { return (folder / ("track" + std::to_string(t) + ".wav")).string(); }

    void WriteWAV(UInt32 t) const
    {
        std::FILE* file = std::fopen(TrackPath(t).c_str(), "wb");
        if (!file)
            std::abort();
        const std::uint64_t bytes = std::uint64_t(seconds) * kRate * 4;
        std::fputs("RIFF", file);
        // 36 is what follows the RIFF size field before the samples: 4 for "WAVE", 24 for the fmt
        // chunk and 8 for the data header.
        PutLE(file, 36 + bytes, 4);
        std::fputs("WAVEfmt ", file);
        PutLE(file, 16, 4);
        PutLE(file, 1, 2);
        PutLE(file, 2, 2);
        PutLE(file, kRate, 4);
        PutLE(file, kRate * 4, 4);
        PutLE(file, 4, 2);
        PutLE(file, 16, 2);
        std::fputs("data", file);
        PutLE(file, bytes, 4);
        // Repeating the one-second loop gives sox the same signal that SupplyLoop produces by
        // wrapping around.
        for (UInt32 s = 0; s < seconds; ++s)
            std::fwrite(loops[t].data(), sizeof(std::int16_t), loops[t].size(), file);
        std::fclose(file);
    }

    UInt32 seconds;
    std::filesystem::path folder;
    std::vector<std::vector<std::int16_t>> loops;
    // Tracks are given the addresses of these inner vectors, so the outer one must not grow once a
    // mixer uses it.
    std::vector<std::vector<Float32>> floats;
};

Material& SharedMaterial()
{
    static Material material;
    return material;
}

// A track's supplier: its loop at the asked frame, as the engine's feeders hand out decoded samples.
OSStatus SupplyLoop(void* refcon, Float64 sampletime, UInt32 channels, UInt32 frames, Float32** buffers, Boolean*)
{
    const auto& planes = *static_cast<const std::vector<Float32>*>(refcon);
    for (UInt32 c = 0; c < channels; ++c) {
        const Float32* plane = planes.data() + std::size_t(c % 2) * kRate;
        // Each channel starts again from the same wrapped frame. At sampletime 40960 with 4096
        // frames, the first copy takes the 3140 frames left in the loop and the second takes 956
        // from its start.
        auto position = UInt32(std::uint64_t(sampletime) % kRate);
        for (UInt32 done = 0; done < frames;) {
            const UInt32 count = std::min(frames - done, kRate - position);
            std::copy_n(plane + position, count, buffers[c] + done);
            done += count;
            position = 0;
        }
    }
    return noErr;
}

// Stays zero when sox was filtered out or failed; MixerExport then leaves out the ratio.
double g_soxSeconds = 0.0;

void SoxMix(benchmark::State& state)
{
    Material& material = SharedMaterial();
    std::vector<std::string> args { "sox", "-m" };
    for (UInt32 t = 0; t < kTracks; ++t)
        args.push_back(material.TrackPath(t));
    args.insert(args.end(), { "-b", "16", "-e", "signed-integer", (material.folder / "sox.aiff").string() });
    // These pointers refer to the strings in args, which must stay unchanged until the last spawn.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        pid_t child = 0;
        int status = 0;
        // The order of the tests matters: waitpid needs a child that was really spawned, and
        // status means something only after a successful wait.
        if (posix_spawnp(&child, "sox", nullptr, nullptr, argv.data(), environ) != 0
            || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sox is not installed or failed");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        g_soxSeconds = took.count();
    }
    state.counters["realtime_x"] = double(material.seconds) / g_soxSeconds;
}

void MixerExport(benchmark::State& state)
{
    // Zero as the last argument keeps a backend already chosen in the environment.
    setenv("TESSARYN_AUDIO_BACKEND", "null", 0);
    RegisterBuiltInUnits();
    NullOutputUnit::Register();
    Material& material = SharedMaterial();
    static const KVAudioSupplierUPP proc = NewKVAudioSupplierUPP(SupplyLoop);

    KVMixer mixer;
    mixer.SetOutputDevice(kAudioUnitSubType_NullOutput, kAudioDeviceUnknown);
    mixer.SetMixFormat(2, Float64(kRate), true);
    mixer.KVGraphOwner::Initialize();
    for (UInt32 t = 0; t < kTracks; ++t) {
        KVTrack* track = mixer.CreateTrack(kKVTrackFeaturePanner | kKVTrackFeatureLevel);
        track->SetInputFormat(2, Float64(kRate));
        // The supplier's refcon is this track's float planes; the static material outlives the
        // local mixer.
        track->SetInputSupplier(new KVAudioSupplierUPPWrapper(proc, &material.floats[t]), true);
        track->SetEnabledImmediate(true);
    }
    const std::uint64_t frames = std::uint64_t(material.seconds) * kRate;
    // Big-endian packed 16-bit stereo, 4 bytes a frame, is already the AIFF sample layout, so
    // blocks go to the file unconverted.
    const AudioStreamBasicDescription format { Float64(kRate), kAudioFormatLinearPCM,
        kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsPacked, 4, 1, 4, 2, 16, 0 };
    std::vector<std::uint8_t> block(kChunk * 4);
    const std::string path = (material.folder / "mixer.aiff").string();

    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        mixer.GetTransport()->SetStartTime(0.0);
        // The range is in frames, not seconds: 41 s end at 1,808,100.
        mixer.GetTransport()->SetEndTime(Float64(frames));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || KVMixerStartProcessing(&mixer, &format) != noErr) {
            state.SkipWithError("cannot start the export");
            return;
        }
        // The header states the full length before any audio exists, which is why the written
        // count is checked against frames afterwards.
        PutAIFFHeader(file, frames);
        std::uint64_t written = 0;
        for (;;) {
            AudioBufferListN<1> list;
            list.mBuffers[0] = { 2, UInt32(block.size()), block.data() };
            // Goes in as the block's capacity in frames and comes back as the number to write.
            UInt32 packets = kChunk;
            Float64 time = 0.0;
            const OSStatus status = KVMixerProcess(&mixer, list.list(), &packets, &time);
            // Written before the status is looked at, so frames delivered together with the ending
            // status are kept. The end and an error leave the loop alike; the length check tells a
            // short export apart.
            std::fwrite(block.data(), 4, packets, file);
            written += packets;
            if (status != noErr)
                break;
        }
        KVMixerStopProcessing(&mixer);
        std::fclose(file);
        if (written != frames)
            state.SkipWithError("the export has the wrong length");
        // Taken after fclose, so flushing the buffered tail counts as export time.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count());
        state.counters["realtime_x"] = double(material.seconds) / took.count();
        if (g_soxSeconds > 0.0)
            state.counters["faster_than_sox_x"] = g_soxSeconds / took.count();
    }
}

} // namespace

// Each run exports the whole material; sox runs first so the mixer's run can report the ratio.
BENCHMARK(SoxMix)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(MixerExport)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
