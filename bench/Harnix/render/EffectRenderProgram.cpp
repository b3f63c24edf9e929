// One of the benchmarks' effect kernels over a sound file into another, as a
// program of its own, so that it can be timed as a whole process beside sox and
// ffmpeg doing the same work:
//   harnix-effect-render KERNEL INPUT.wav OUTPUT.wav
// It reads and writes 32-bit float WAV files in large runs and hands the kernel
// blocks of 512 frames, as they lie interleaved, through the input guard that
// every shell puts before its kernels; it links no window library (the effect
// library's core only) and no sound-file library.
#include "EffectKernels.h"

#include "Harnix/DSP/InputGuard.h"
#include "Harnix/DSP/SDXfer.h"

#include "FloatWaveFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr long kBlock = 512;
// Frames read and written at a time.
constexpr long kRun = 32768;

const effectkernels::Kernel* Find(const std::string& name)
{
    using namespace effectkernels;
    for (const Family* family : { &DistortionKernels(), &DynamicsKernels(), &EQKernels(), &FilterDelayKernels(),
             &ModulationKernels(), &RoomReverbKernels(), &GatedCompactReverbKernels(), &PitchShiftKernels(),
             &SpectralKernels(), &UtilityKernels() })
        for (const Kernel& kernel : family->kernels)
            if (name == kernel.name)
                return &kernel;
    return nullptr;
}

SDXfer Descriptor(float* samples, long frames, int stride = 1)
{
    SDXfer d;
    d.samples = samples;
    d.frames = static_cast<std::int32_t>(frames);
    d.stride = stride;
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s KERNEL INPUT.wav OUTPUT.wav\n", argv[0]);
        return 2;
    }
    const effectkernels::Kernel* kernel = Find(argv[1]);
    if (!kernel) {
        std::fprintf(stderr, "%s: no kernel named %s\n", argv[0], argv[1]);
        return 2;
    }
    FloatWaveReader input(argv[2]);
    if (!input.Error().empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], input.Error().c_str());
        return 1;
    }
    const int channels = input.Channels();
    if (channels != 1 && channels != 2) {
        std::fprintf(stderr, "%s: %s has %d channels, not one or two\n", argv[0], argv[2], channels);
        return 1;
    }
    FloatWaveWriter output(argv[3], channels, input.Rate());

    // A stereo kernel takes both channels; a mono one runs once per channel.
    std::vector<std::unique_ptr<CBasicFX>> kernels;
    for (int c = 0; c < (kernel->channels == 2 ? 1 : channels); ++c)
        kernels.push_back(effectkernels::Made(*kernel));
    InputGuard guard;
    guard.Prepare(4, kBlock);
    std::vector<float> frames(static_cast<std::size_t>(kRun * channels)), results(frames.size());
    long position = 0;
    while (output.Error().empty()) {
        const long run = input.Read(frames.data(), kRun);
        if (run <= 0)
            break;
        // The kernels read and write the interleaved samples where they lie, each channel with a stride of the
        // channel count, in the blocks a host would hand them; one scan of the whole run finds whether any of
        // them needs the guard's bounded copies.
        SDXfer whole = Descriptor(frames.data(), run * channels);
        const bool bounded = InputGuard::IsBounded(whole);
        for (long start = 0; start < run; start += kBlock) {
            const long n = std::min(kBlock, run - start);
            float* at = frames.data() + start * channels;
            float* to = results.data() + start * channels;
            if (kernel->channels == 2) {
                // The right channel of a mono file is its only one; the inputs again serve as keys.
                SDXfer descriptors[4] = { Descriptor(at, n, channels), Descriptor(at + channels - 1, n, channels),
                    Descriptor(at, n, channels), Descriptor(at + channels - 1, n, channels) };
                SDXfer outputs[2] = { Descriptor(to, n, channels), Descriptor(to + channels - 1, n, channels) };
                kernels[0]->Process(bounded ? descriptors : guard.Bound(descriptors, 4), outputs, position);
            } else {
                for (int c = 0; c < channels; ++c) {
                    SDXfer descriptors[2] = { Descriptor(at + c, n, channels), Descriptor(at + c, n, channels) };
                    SDXfer result = Descriptor(to + c, n, channels);
                    kernels[static_cast<std::size_t>(c)]->Process(
                        bounded ? descriptors : guard.Bound(descriptors, 2), &result, position);
                }
            }
            position += n;
        }
        output.Write(results.data(), run);
    }
    if (!input.Error().empty() || !output.Close()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], (input.Error().empty() ? output.Error() : input.Error()).c_str());
        return 1;
    }
    return 0;
}
