#pragma once
// Effect 164 "Distortion": the drive shaper with its quadratic curve behind
// three controllers, with an editor and a shaded graph.
#include "Harnix/Distortion/CDistortion.h"
#include "Harnix/Distortion/Shells/CDriveShaperShell.h"

class CDistortionShell : public CDriveShaperShell<CDistortion> {
public:
    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CDistortionShell();
};
