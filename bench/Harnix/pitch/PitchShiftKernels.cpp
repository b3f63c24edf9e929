// The pitch shifter at its heaviest, 48 kHz stereo: the channels apart (two
// detectors, four heads), single-period windows, an octave up with 50 cents,
// 80 ms and a full crossfade; and linked stereo with fixed windows; beside sox's
// pitch and ffmpeg's rubberband filter.
#include "EffectKernels.h"

#include "Harnix/Special/CPitchShift.h"

namespace {

using namespace effectkernels;

std::unique_ptr<CBasicFX> SetUpShifter()
{
    auto kernel = std::make_unique<CPitchShift>();
    kernel->Setup(2, 2, kRate);
    return kernel;
}

std::vector<Kernel> PitchTable()
{
    return {
        { "PitchShiftInvertedAuto", &SetUpShifter,
            [](CBasicFX& k, int n) {
                As<CPitchShift>(k).Coefficients(100.0f, 12.0f, n ? 50.0f : 40.0f, 80.0f, 100.0f, 1.0f, 1.0f, kRate);
            },
            { { "pitch", "1250" }, { "ffmpeg", "rubberband=pitch=2.0596" } } },
        { "PitchShiftLinkedFixed", &SetUpShifter,
            [](CBasicFX& k, int n) {
                As<CPitchShift>(k).Coefficients(50.0f, 7.0f, n ? 10.0f : 0.0f, 30.0f, 66.0f, 0.0f, 0.0f, kRate);
            },
            { { "pitch", "700" } } },
    };
}

} // namespace

const effectkernels::Family& effectkernels::PitchShiftKernels()
{
    static const Family family { "pitch", PitchTable(), &QuarterScaleNoise };
    return family;
}
