#pragma once
// The declarations "Distortion" and "Overdrive" share, filled in with what
// differs between them: identity and Drive range, background and colours.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/Editors/EditorDescription.h"
#include "Harnix/PlugIn/EffectDescription.h"

namespace distortion {

struct DriveShaperIdentity {
    const char* name;
    const char* shortName;
    long id;
    long helpId;
    long secondHelp;
    ParameterRange drive;
    long driveSteps;
};

EffectDescription DriveShaperDescription(const DriveShaperIdentity& identity);
EditorDescription DriveShaperEditor(const char* background, int colour, int toneControl);

} // namespace distortion
