#pragma once
// The kernel of "Overdrive": the drive shaper with the symmetric cubic curve.
#include "Harnix/Distortion/CDriveShaper.h"

class COverdrive : public CDriveShaper {
public:
    COverdrive()
        : CDriveShaper(Curve::Cubic)
    {
    }
};
