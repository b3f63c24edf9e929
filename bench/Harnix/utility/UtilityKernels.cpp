// The stereo spread (twelve bands), direction mixer (gliding at every block),
// exciter (eight sub-samples per sample) and sub-bass kernels at their heaviest,
// 48 kHz stereo, and the oscillator (mono, every waveform and ring modulation at
// once), each beside its nearest sox and ffmpeg effects.
#include "EffectKernels.h"

#include "Harnix/Special/CDirectionMixer.h"
#include "Harnix/Special/CExciter.h"
#include "Harnix/Special/CFunctionGenerator.h"
#include "Harnix/Special/CGrumbel.h"
#include "Harnix/Special/CStereoSpread.h"

namespace {

using namespace effectkernels;

std::vector<Kernel> UtilityTable()
{
    return {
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
}

// The oscillator is mono: every waveform at once, the input ring-modulated.
std::unique_ptr<CBasicFX> SetUpOscillator()
{
    auto kernel = std::make_unique<CFunctionGenerator>();
    kernel->Setup(1, 1);
    return kernel;
}

std::vector<Kernel> UtilityMonoTable()
{
    return {
        { "Oscillator", &SetUpOscillator,
            [](CBasicFX& k, int n) {
                CFunctionGenerator::Settings s;
                s.frequency = 1000.0f + 100.0f * float(n);
                s.sawtooth = s.sine = s.pulse = s.noise = s.ringModulation = 50.0f;
                s.rate = kRate;
                As<CFunctionGenerator>(k).Coefficients(s);
            },
            { { "synth", "1000", "square", "mix" }, { "synth", "1000", "sine", "amod" } }, 1 },
    };
}

std::vector<Kernel> UtilityAll()
{
    std::vector<Kernel> all = UtilityTable();
    for (Kernel& mono : UtilityMonoTable())
        all.push_back(std::move(mono));
    return all;
}

} // namespace

const effectkernels::Family& effectkernels::UtilityKernels()
{
    static const Family family { "utility", UtilityAll(), &QuarterScaleNoise };
    return family;
}
