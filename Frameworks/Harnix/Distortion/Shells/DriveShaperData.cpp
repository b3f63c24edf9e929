/*
 * Fills in the descriptions of two drive shaper effects from a handful of differing values, so
 * that rows, preset and layout exist once and CDriveShaperShell can rely on fixed controller
 * numbers and control ids.
 */
#include "Harnix/Distortion/Shells/DriveShaperData.h"

#include "Harnix/Distortion/CDriveShaper.h"

#include "Harnix/PlugIn/CPROCPlugIn.h"

namespace distortion {

EffectDescription DriveShaperDescription(const DriveShaperIdentity& identity)
{
    using Kind = ControllerRow::Kind;
    // Row order makes Drive 1, Tone 2 and Output 3, as in the shell's enum; the preset's entry 0
    // precedes them, so Drive starts at 6 dB and Tone at 1000 Hz.
    return {
        .info = { identity.name, identity.shortName, identity.id, 10, CPROCPlugIn::kFlagEditor, identity.helpId,
            identity.secondHelp, "Distortion" },
        .controllers = {
            Ranged({ .name = "Drive", .shortName = "Drive", .unit = "dB", .steps = identity.driveSteps, .plusSign = true },
                identity.drive),
            Ranged({ .kind = Kind::Log, .name = "Tone", .shortName = "Tone", .unit = "Hz", .steps = 119, .last = -2 },
                CDriveShaper::kTone),
            Ranged({ .name = "Output", .shortName = "Output", .unit = "dB", .steps = 120, .plusSign = true },
                CDriveShaper::kOutput),
        },
        .preset = { 0.0f, 6.0f, 1000.0f, 0.0f },
        .presetName = "Hard Attack",
        .outputCeiling = true,
    };
}

EditorDescription DriveShaperEditor(const char* background, int colour, int toneControl)
{
    using B = EditorRow::Builder;
    // Ids 10 and 14 are the shell's kDriveControl and kOutputControl. toneControl has to differ
    // from them and from the editIds 8, 9 and 11; the callers pass 12 and 13.
    return {
        .width = 270,
        .height = 196,
        .slotCount = 15,
        .background = background,
        .rows = {
            { .builder = B::VSlider, .controller = 1, .x = 49, .y = 28, .colour = colour, .id = 10, .editId = 11,
                .length = 123 },
            { .builder = B::VSlider, .controller = 3, .x = 197, .y = 28, .colour = colour, .id = 14, .editId = 8,
                .length = 123 },
            { .builder = B::RSlider, .controller = 2, .x = 99, .y = 92, .colour = colour, .id = toneControl,
                .editId = 9 },
        },
    };
}

} // namespace distortion
