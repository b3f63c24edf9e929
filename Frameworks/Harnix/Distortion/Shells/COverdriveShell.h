#pragma once
// Effect 165 "Overdrive": the drive shaper with its cubic curve behind three
// controllers, with an editor and a shaded graph.
#include "Harnix/Distortion/COverdrive.h"
#include "Harnix/Distortion/Shells/CDriveShaperShell.h"

class COverdriveShell : public CDriveShaperShell<COverdrive> {
public:
    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    COverdriveShell();
};
