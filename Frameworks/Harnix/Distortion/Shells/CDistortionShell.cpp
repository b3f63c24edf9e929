/*
 * Supplies the data for the quadratic drive shaper, its identity, Drive range and editor, each
 * built once on first use.
 */
#include "Harnix/Distortion/Shells/CDistortionShell.h"

#include "Harnix/Distortion/Shells/DriveShaperData.h"

const EffectDescription& CDistortionShell::Description()
{
    static const EffectDescription description
        = distortion::DriveShaperDescription({ "Distortion", "Dist", 164, 2007, 107, CDistortion::kDrive, 100 });
    return description;
}

const EditorDescription& CDistortionShell::Editor()
{
    static const EditorDescription editor = distortion::DriveShaperEditor("fx_back_distortion", 3, 12);
    return editor;
}

// The 12 in the Look is the tone control id that Editor() declares; change both together.
CDistortionShell::CDistortionShell()
    : CDriveShaperShell(Description(), Editor(), { 12, GRGB { 255, 158, 120, 242 }, 0.72f, 0.72f, 0.92f, 0.32f })
{
}
