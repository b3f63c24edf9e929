#pragma once
// The kernel of "Overdrive": the drive shaper with the symmetric cubic curve.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/Distortion/CDriveShaper.h"

class COverdrive : public CDriveShaper {
public:
    COverdrive()
        : CDriveShaper(Curve::Cubic)
    {
    }

    // Overdrive's drive control stops at 24 dB; the kernel it shares with Distortion takes more.
    static constexpr ParameterRange kDrive { 0.0f, 24.0f };
    static_assert(Contains(CDriveShaper::kDrive, kDrive));
};
