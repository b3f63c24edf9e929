#pragma once
// The framework's test effect: three controllers (gain, delay, polarity) and
// one preset over the gain-and-delay kernel. A delay change would click, so
// that controller requires muting: the shell fades out, applies it, fades in.
#include "Harnix/PlugIn/CPROCFXPlugIn.h"
#include "Harnix/PlugIn/EffectDescription.h"

#include "Harnix/Tests/TestGainDelayKernel.h"

#include <memory>

class TestGainDelayShell : public CPROCFXPlugIn {
public:
    static const EffectDescription& Description();
    enum : int { kGain = 1, kDelay = 2, kPolarity = 3 };

    TestGainDelayShell();

    long OnSetup() override;
    void OnExecute(bool) override;
    void ControllerChange(CCTRLController* controller) override;
    void ControlChange(long index) override;
    long Reset(long) override;
    long SupportsIOConfig(int inputs, int outputs) override { return Description().SupportsIOConfig(inputs, outputs); }
    long GetProcessDelay() override { return m_lProcessDelay; }

    TestGainDelayKernel* Kernel() const { return m_kernel.get(); }

private:
    std::unique_ptr<TestGainDelayKernel> m_kernel;
    long m_lProcessDelay = 0;
};
