#pragma once
// The effect kernels the benchmarks run beside sox and ffmpeg, as data that
// both a family's benchmark program and the render program
// (bench/Harnix/render) read: each kernel set up at 48 kHz with its heaviest
// setting, a second setting for runs that change it at every block, and its
// peers' effects; each family with the signal it plays.
#include "Harnix/DSP/CBasicFX.h"
#include "TestSupport/TestNoise.h"

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace effectkernels {

inline constexpr float kRate = 48000.0f;

// One channel of a family's signal.
using Signal = std::vector<float> (*)(std::size_t frames, int channel);

struct Kernel {
    const char* name;
    // Set up for `channels` at kRate.
    std::function<std::unique_ptr<CBasicFX>()> make;
    // The n-th of two settings that differ (0 is the one the minute runs with); empty for a kernel that
    // make() already set.
    std::function<void(CBasicFX&, int)> design;
    // The peers' effects: sox's effects after its input and output files, or "ffmpeg" and one filter graph.
    std::vector<std::vector<std::string>> peers;
    int channels = 2;
    // A meter: what it passes on is its input, untouched, and so is its peer's.
    bool copies = false;
};

// The kernel made and given its first setting.
inline std::unique_ptr<CBasicFX> Made(const Kernel& k)
{
    std::unique_ptr<CBasicFX> kernel = k.make();
    if (kernel && k.design)
        k.design(*kernel, 0);
    return kernel;
}

template <class K> K& As(CBasicFX& fx) { return static_cast<K&>(fx); }

template <class K> std::unique_ptr<CBasicFX> SetUpInStereo()
{
    auto kernel = std::make_unique<K>();
    kernel->Setup(2, 2);
    return kernel;
}

// The usual signal: noise at a quarter of full scale, each channel from its own seed.
inline std::vector<float> QuarterScaleNoise(std::size_t frames, int channel)
{
    return testsupport::Noise(frames, 1u + static_cast<unsigned>(channel), 0.25f);
}

// A busy signal: a low and a high tone and hiss, their sum swinging between a loud and a quiet level
// every quarter second; each channel's hiss starts from seed + channel.
struct BusyMix {
    unsigned seed;
    float loud;
    float quiet;
    float lowFrequency;
    float lowLevel;
    float highFrequency;
    float highLevel;
    float noiseLevel;
};

inline std::vector<float> MakeBusySignal(const BusyMix& mix, std::size_t frames, int channel)
{
    std::vector<float> signal(frames);
    unsigned state = mix.seed + unsigned(channel);
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float t = float(i) / kRate;
        const float level = (i / 12000) % 2 ? mix.loud : mix.quiet;
        const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
        signal[i] = level
            * (mix.lowLevel * std::sin(2.0f * std::numbers::pi_v<float> * mix.lowFrequency * t)
                + mix.highLevel * std::sin(2.0f * std::numbers::pi_v<float> * mix.highFrequency * t)
                + mix.noiseLevel * noise);
    }
    return signal;
}

struct Family {
    const char* name;
    std::vector<Kernel> kernels;
    Signal signal;
};

// Each family's table, in its folder under bench/Harnix.
const Family& DistortionKernels();
const Family& DynamicsKernels();
const Family& EQKernels();
const Family& FilterDelayKernels();
const Family& ModulationKernels();
const Family& RoomReverbKernels();
const Family& GatedCompactReverbKernels();
const Family& PitchShiftKernels();
const Family& SpectralKernels();
const Family& UtilityKernels();

} // namespace effectkernels
