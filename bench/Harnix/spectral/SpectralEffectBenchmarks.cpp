// The spectral noise reducer (widest skirts, slowest closing) and the spectral
// gate (swept band, threshold following the peak) at 48 kHz stereo, in blocks
// of 64, 512 and 4096 frames on noise and on silence, and a minute of noise
// through each beside sox's noisered and ffmpeg's afftdn, and ffmpeg's afftfilt
// gating the same frames (the harness of KernelPeerBench.h).
#include "KernelPeerBench.h"

#include "Harnix/Special/CDenoise.h"
#include "Harnix/Special/CSpectralGate.h"

#include <cstdio>

namespace {

using namespace kernelbench;

// sox's noise profile of the first second of the noise file, made once and removed at the end.
const std::string& NoiseProfile()
{
    struct Profile {
        Profile()
            : path(NoiseFile() + ".prof")
        {
            benchsupport::runPeer({ "sox", NoiseFile(), "-n", "trim", "0", "1", "noiseprof", path });
        }
        ~Profile() { std::remove(path.c_str()); }
        std::string path;
    };
    static const Profile profile;
    return profile.path;
}

const std::vector<Kernel>& Kernels()
{
    static const std::vector<Kernel> kernels {
        { "Hushwell", &SetUpInStereo<CDenoise>,
            [](CBasicFX& k, int n) {
                As<CDenoise>(k).Coefficients(-60.0f + float(n), -100.0f, 0.5f, 1000.0f, 1000.0f, 1.0f, kRate);
            },
            { { "noisered", NoiseProfile(), "0.3" }, { "ffmpeg", "afftdn=nr=40:nf=-40" } } },
        { "SpectralGate", &SetUpInStereo<CSpectralGate>,
            [](CBasicFX& k, int n) {
                As<CSpectralGate>(k).Coefficients(-30.0f + float(n), 1.0f, -100.0f, 0.0f, 2.0f, 5.0f, 50.0f, 5.0f,
                    50.0f, -100.0f, -100.0f, 0.0f, kRate);
            },
            { { "ffmpeg",
                "afftfilt=win_size=1024:overlap=0.5:real='if(lt(hypot(re,im),10),0,re)':imag='if(lt(hypot(re,im),10),0,"
                "im)'" } } },
    };
    return kernels;
}

const bool registered = [] {
    std::vector<const Kernel*> all;
    for (const Kernel& k : Kernels())
        all.push_back(&k);
    return Register(all);
}();

} // namespace
