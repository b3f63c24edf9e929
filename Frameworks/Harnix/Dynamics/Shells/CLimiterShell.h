#pragma once
// Effect 199 "Limiter": the look-ahead limiter behind five controllers, with
// an editor and its gain-reduction bar. Its look-ahead is the latency it reports.
#include "Harnix/Dynamics/CLimiter.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class GLevelMeter;

class CLimiterShell : public CGraphEffectShell<CLimiter> {
public:
    enum : int { kGain = 1, kLookahead, kSoftknee, kRelease, kOutputLevel };
    // The meter's value with no gain reduction; the bar's pixels of reduction are taken from it.
    static constexpr long kMeterTop = 245;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CLimiterShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long Reset(long) override;
    void OnCreateEditor() override;
    void OnIdleTime() override;

    GLevelMeter* GetMeter() const { return GetRootView() ? m_pMeter : nullptr; }

protected:
    long SetUpKernel(CLimiter& kernel) override;
    void ApplyControllers(CLimiter& kernel, const float* values) override;

private:
    GLevelMeter* m_pMeter = nullptr;
};
