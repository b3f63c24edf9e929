// The stereo spread (twelve bands), direction mixer (gliding at every block),
// exciter (eight sub-samples per sample) and sub-bass kernels at their
// heaviest, 48 kHz stereo, and the oscillator (mono, every waveform and ring
// modulation at once), in blocks of 64, 512 and 4096 frames on noise and on
// silence, and a minute of noise through each beside its nearest sox and
// ffmpeg effects (the harness of KernelPeerBench.h).
#include "KernelPeerBench.h"

#include "Harnix/Special/CDirectionMixer.h"
#include "Harnix/Special/CExciter.h"
#include "Harnix/Special/CFunctionGenerator.h"
#include "Harnix/Special/CGrumbel.h"
#include "Harnix/Special/CStereoSpread.h"

namespace {

using namespace kernelbench;

const std::vector<Kernel>& Kernels()
{
    static const std::vector<Kernel> kernels {
        { "StereoSpread12", &SetUpInStereo<CStereoSpread>,
            [](CBasicFX& k, int n) {
                As<CStereoSpread>(k).Coefficients(100.0f + 10.0f * float(n), 10000.0f, 12.0f, 100.0f, -100.0f, kRate);
            },
            { { "ffmpeg", "stereowiden" }, { "ffmpeg", "extrastereo" } } },
        { "DirMixerGliding", &SetUpInStereo<CDirectionMixer>,
            [](CBasicFX& k, int n) { As<CDirectionMixer>(k).Coefficients(0.0f, n ? 45.0f : -45.0f, 1.5f, kRate); },
            { { "remix", "1v0.5,2v0.5", "1v0.5,2v-0.5" }, { "ffmpeg", "stereotools=mode=lr>ms:sbal=0.5" } } },
        { "Exciter", &SetUpInStereo<CExciter>,
            [](CBasicFX& k, int n) {
                As<CExciter>(k).Coefficients(2000.0f + 100.0f * float(n), 1.0f, 200.0f, 1.0f, kRate);
            },
            { { "ffmpeg", "aexciter=freq=2000:amount=2" } } },
        { "Grumbel", &SetUpInStereo<CGrumbel>,
            [](CBasicFX& k, int n) {
                As<CGrumbel>(k).Coefficients(
                    100.0f, 50.0f, 2.0f, 3.0f, 83.0f + float(n), 0.22f, 59.0f, 0.4f, 100.0f, kRate);
            },
            { { "ffmpeg", "asubboost=cutoff=100:slope=0.5" } } },
    };
    return kernels;
}

// The oscillator is mono: every waveform at once, the input ring-modulated.
std::unique_ptr<CBasicFX> SetUpOscillator()
{
    auto kernel = std::make_unique<CFunctionGenerator>();
    kernel->Setup(1, 1);
    return kernel;
}

const std::vector<Kernel>& MonoKernels()
{
    static const std::vector<Kernel> kernels {
        { "Oscillator", &SetUpOscillator,
            [](CBasicFX& k, int n) {
                CFunctionGenerator::Settings s;
                s.frequency = 1000.0f + 100.0f * float(n);
                s.sawtooth = s.sine = s.pulse = s.noise = s.ringModulation = 50.0f;
                s.rate = kRate;
                As<CFunctionGenerator>(k).Coefficients(s);
            },
            { { "synth", "1000", "square", "mix" }, { "synth", "1000", "sine", "amod" } } },
    };
    return kernels;
}

const bool registered = [] {
    std::vector<const Kernel*> all;
    for (const std::vector<Kernel>* list : { &Kernels(), &MonoKernels() })
        for (const Kernel& k : *list)
            all.push_back(&k);
    return Register(all);
}();

} // namespace
