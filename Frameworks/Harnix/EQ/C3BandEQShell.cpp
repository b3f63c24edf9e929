/*
 * Describes the equalizer as a table of five controllers with a flat preset, and turns the
 * controller values into a design of the C3BandEQ kernel.
 */
#include "Harnix/EQ/C3BandEQShell.h"

#include "Harnix/EQ/EQControllerRows.h"

const EffectDescription& C3BandEQShell::Description()
{
    using namespace eqrows;
    static const EffectDescription description {
        .info = { "Rull EQ", "Rull EQ", 167, 10, 0, 0, 0, "EQ" },
        .controllers = {
            Gain("High Shelf", "HiShlf", -30.0f, 18.0f, 0),
            Frequency("Frequency", "Freq", 50.0f, 10000.0f, 20),
            Q("Q-Factor", "Q", 0.7f, 4.0f, 4, 0),
            Gain("Gain", "Gain", -30.0f, 18.0f, 0),
            Gain("Low Shelf", "LoShlf", -30.0f, 18.0f, 0),
        },
        .preset = { 0.0f, 0.0f, 1000.0f, 0.7f, 0.0f, 0.0f },
        .presetName = "Flat",
    };
    return description;
}

void C3BandEQShell::Design(C3BandEQ& kernel, const float* v, float rate)
{
    // The controllers list Q before the mid gain, while the kernel takes the gain first; both
    // shelf frequencies are constants.
    kernel.Coefficients(
        kHighShelfFrequency, v[kHighShelf], v[kFrequency], v[kGain], v[kQ], kLowShelfFrequency, v[kLowShelf], rate);
}
