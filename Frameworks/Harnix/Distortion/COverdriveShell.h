#pragma once
// Effect 165 "Overdrive": the drive shaper with its cubic curve behind three
// controllers, with an editor and a shaded graph.
#include "Harnix/Distortion/CDriveShaperShell.h"
#include "Harnix/Distortion/COverdrive.h"

class COverdriveShell : public CDriveShaperShell<COverdrive> {
public:
    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    COverdriveShell();
};
