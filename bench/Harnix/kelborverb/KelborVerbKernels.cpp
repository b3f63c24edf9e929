// The room reverb's kernel at its heaviest beside sox's reverb (eight combs and
// four all-passes per channel) and ffmpeg's aecho with seven taps.
#include "KelborVerbKernels.h"

#include "EffectKernels.h"

// Supplies the reverb benchmarks with settings, a kernel ready to run and a table entry.
// KelborVerbAt applies variant 0 of the settings; the family's second function applies variant n
// to an existing kernel, so a harness can retune it without building another.
CKelborVerb::Settings effectkernels::KelborVerbHeaviest(int n, float rate)
{
    CKelborVerb::Settings s;
    s.mix = 50.0f;
    s.balance = 50.0f;
    s.density = 100.0f;
    s.roomShape = 3;
    // Only room size and reverb time depend on n: 40 and 5 for n = 0, 45 and 6 for n = 1.
    s.roomSize = 40.0f + 5.0f * static_cast<float>(n);
    s.reverbTime = 5.0f + static_cast<float>(n);
    s.lowRatio = 60.0f;
    s.lowLevel = -6.0f;
    s.stereoBasis = 1.0f;
    s.diffusion = 100.0f;
    s.spread = 200.0f;
    s.sampleRate = rate;
    return s;
}

std::unique_ptr<CBasicFX> effectkernels::KelborVerbAt(float rate)
{
    auto kernel = std::make_unique<CKelborVerb>(4096);
    kernel->Setup(2, 2, rate);
    kernel->Coefficients(KelborVerbHeaviest(0, rate));
    return kernel;
}

const effectkernels::Family& effectkernels::RoomReverbKernels()
{
    static const Family family { "roomreverb",
        { { "KelborVerb", [] { return KelborVerbAt(kRate); },
            [](CBasicFX& k, int n) { As<CKelborVerb>(k).Coefficients(KelborVerbHeaviest(n, kRate)); },
            { { "reverb", "50", "50", "100", "100", "20", "0" },
                { "ffmpeg", "aecho=0.8:0.9:23|31|43|59|67|79|97:0.5|0.45|0.4|0.35|0.3|0.25|0.2" } } } },
        &QuarterScaleNoise };
    return family;
}
