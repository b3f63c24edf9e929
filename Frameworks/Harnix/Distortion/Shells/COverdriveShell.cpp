/*
 * Hands the shared drive shaper shell the cubic variant's descriptions, each built on the first
 * call and then reused.
 */
#include "Harnix/Distortion/Shells/COverdriveShell.h"

#include "Harnix/Distortion/Shells/DriveShaperData.h"

const EffectDescription& COverdriveShell::Description()
{
    static const EffectDescription description
        = distortion::DriveShaperDescription({ "Overdrive", "Overdrive", 165, 2008, 108, COverdrive::kDrive, 96 });
    return description;
}

const EditorDescription& COverdriveShell::Editor()
{
    static const EditorDescription editor = distortion::DriveShaperEditor("fx_back_overdrive", 2, 13);
    return editor;
}

// The 13 must equal the tone control id given in Editor(), or the graph would not find the knob.
COverdriveShell::COverdriveShell()
    : CDriveShaperShell(Description(), Editor(), { 13, GRGB { 255, 49, 201, 54 }, 0.64f, 0.70f, 0.88f, 0.28f })
{
}
