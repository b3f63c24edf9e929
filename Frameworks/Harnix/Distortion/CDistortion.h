#pragma once
// The kernel of "Distortion": the drive shaper with the asymmetric quadratic curve.
#include "Harnix/Distortion/CDriveShaper.h"

class CDistortion : public CDriveShaper {
public:
    CDistortion()
        : CDriveShaper(Curve::Quadratic)
    {
    }
};
