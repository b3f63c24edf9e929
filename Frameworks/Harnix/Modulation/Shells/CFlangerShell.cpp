/*
 * Describes the Flanger's four controllers and its preset, with the rows in the order of the base
 * class's controller numbers.
 */
#include "Harnix/Modulation/Shells/CFlangerShell.h"

#include "Harnix/Modulation/Shells/ModDelayControllerRows.h"

// Slot 0 of the preset belongs to no controller, so 50 is the mix and 10 the intensity.
const EffectDescription& CFlangerShell::Description()
{
    // Its one preset carries the Chorus's name as well.
    static const EffectDescription description {
        .info = { "Flanger", "Flanger", 146, 10, 0, 0, 0, "Modulation" },
        .controllers = { moddelayrows::Mix(), moddelayrows::Width("Intensity", "Int"),
            moddelayrows::Rate("Speed", "Speed"), moddelayrows::Feedback(false) },
        .preset = { 0.0f, 50.0f, 10.0f, 0.5f, 0.0f },
        .presetName = "Chorus",
        .presetShortName = "Chorus",
    };
    return description;
}
