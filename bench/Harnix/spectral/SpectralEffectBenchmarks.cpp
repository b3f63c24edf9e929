// The spectral noise reducer and the spectral gate (SpectralKernels.cpp) at
// 48 kHz stereo, in blocks of 64, 512 and 4096 frames on noise and on silence,
// and a minute of noise through each beside sox's noisered and ffmpeg's afftdn,
// and ffmpeg's afftfilt gating the same frames (the harness of
// KernelPeerBench.h).
#include "KernelPeerBench.h"
#include "SpectralKernels.h"

#include <cstdio>

namespace {

// sox's noise profile of the first second of the minute, made once and removed at the end.
struct NoiseProfile {
    NoiseProfile()
    {
        benchsupport::runPeer({ "sox", effectkernels::MinuteFile(effectkernels::SpectralKernels()), "-n", "trim", "0",
            "1", "noiseprof", effectkernels::HushwellNoiseProfile() });
    }
    ~NoiseProfile() { std::remove(effectkernels::HushwellNoiseProfile().c_str()); }
};

const NoiseProfile profile;
const bool registered = kernelbench::Register(effectkernels::SpectralKernels());

} // namespace
