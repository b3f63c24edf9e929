// The spectral noise reducer (widest skirts, slowest closing) and the spectral
// gate (swept band, threshold following the peak), beside sox's noisered and
// ffmpeg's afftdn, and ffmpeg's afftfilt gating the same frames.
#include "SpectralKernels.h"

#include "EffectKernels.h"
#include "Harnix/Special/CDenoise.h"
#include "Harnix/Special/CSpectralGate.h"

#include <unistd.h>

const std::string& effectkernels::HushwellNoiseProfile()
{
    static const std::string path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp"))
        + "/hushwell-noise-" + std::to_string(getpid()) + ".prof";
    return path;
}

const effectkernels::Family& effectkernels::SpectralKernels()
{
    static const Family family { "spectral",
        {
            { "Hushwell", &SetUpInStereo<CDenoise>,
                [](CBasicFX& k, int n) {
                    As<CDenoise>(k).Coefficients(-60.0f + float(n), -100.0f, 0.5f, 1000.0f, 1000.0f, 1.0f, kRate);
                },
                { { "noisered", HushwellNoiseProfile(), "0.3" }, { "ffmpeg", "afftdn=nr=40:nf=-40" } } },
            { "SpectralGate", &SetUpInStereo<CSpectralGate>,
                [](CBasicFX& k, int n) {
                    As<CSpectralGate>(k).Coefficients(-30.0f + float(n), 1.0f, -100.0f, 0.0f, 2.0f, 5.0f, 50.0f, 5.0f,
                        50.0f, -100.0f, -100.0f, 0.0f, kRate);
                },
                { { "ffmpeg",
                    "afftfilt=win_size=1024:overlap=0.5:real='if(lt(hypot(re,im),10),0,re)':imag='if(lt(hypot(re,im),"
                    "10),0,im)'" } } },
        },
        &QuarterScaleNoise };
    return family;
}
