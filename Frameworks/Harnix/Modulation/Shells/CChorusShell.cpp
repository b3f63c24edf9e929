/*
 * Supplies the Chorus's static description from the shared modulated-delay rows; behind an unused
 * entry 0, the preset sets mix 50, intensity 10 and speed 0.5.
 */
#include "Harnix/Modulation/Shells/CChorusShell.h"

#include "Harnix/Modulation/Shells/ModDelayControllerRows.h"

const EffectDescription& CChorusShell::Description()
{
    static const EffectDescription description {
        .info = { "Chorus", "Chorus", 145, 10, 0, 0, 0, "Modulation" },
        .controllers
        = { moddelayrows::Mix(), moddelayrows::Width("Intensity", "Int"), moddelayrows::Rate("Speed", "Speed") },
        .preset = { 0.0f, 50.0f, 10.0f, 0.5f },
        .presetName = "Chorus",
        .presetShortName = "Chorus",
    };
    return description;
}
