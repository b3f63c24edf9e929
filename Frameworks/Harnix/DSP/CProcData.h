#pragma once
// The rate context shared by a group of unit generators: sample rate, block
// length and control period. Effects that run units derive from it.
#include "Harnix/DSP/KernelMath.h"

class CProcData {
public:
    explicit CProcData(long maxFrames);
    virtual ~CProcData() = default;

    void SetFs(float rate);
    void SetControlRate(long samples);
    void SetTimeResolution(float seconds);

    long m_lMaxFrames;
    float m_fSampleRate = harnix::kDefaultRate;
    float m_fInvSampleRate = 1.0f / harnix::kDefaultRate;
    long m_lFrames = 0; // frames the next Process calls handle
    long m_lControlPeriod = 16;
    float m_fInvControlPeriod = 0.0625f;
    long m_lSampleRateSet = 0;
    long m_lControlPeriodSet = 0;
    long m_lTimeResolutionSet = 0;
};
