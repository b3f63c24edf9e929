#pragma once
// Effect 193 "Fennick": the adaptive peak limiter behind three controllers,
// with an editor of input and output bars, peak readouts and clip lights.
// Its 100 ms delay is the latency it reports.
#include "Harnix/Dynamics/CFennick.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class GLevelMeter;

class CFennickShell : public CGraphEffectShell<CFennick> {
public:
    enum : int { kInput = 1, kGainUp, kOutCeiling };
    enum : unsigned long {
        kSlotInputReadout = 8,
        kSlotOutputReadout = 9,
        kSlotInputClipLeft = 16,
        kSlotInputClipRight,
        kSlotOutputClipLeft,
        kSlotOutputClipRight
    };
    // Idle ticks without a processed block after which the bars fall to silence.
    static constexpr long kQuietTicks = 1000;
    static constexpr float kNoReadout = -10000000000.0f;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CFennickShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long Reset(long) override { return GetKernel() ? CGraphEffectShell::Reset(0) : 0; }
    void OnCreateEditor() override;
    void OnIdleTime() override;
    void OnSync(int controller, int slot) override;

    // Bar value from the top of the 210-pixel scale.
    static float DBtoPixel(float dB);
    // Input left, input right, output left, output right.
    GLevelMeter* GetBar(int index) const { return GetRootView() ? m_pBars[index & 3] : nullptr; }
    float InputReadout() const { return m_fInputReadout; }
    float OutputReadout() const { return m_fOutputReadout; }

protected:
    long SetUpKernel(CFennick& kernel) override;
    void ApplyControllers(CFennick& kernel, const float* values) override;

private:
    void ShowLevels(bool output);

    GLevelMeter* m_pBars[4] = { nullptr, nullptr, nullptr, nullptr };
    float m_fInputReadout = kNoReadout;
    float m_fOutputReadout = kNoReadout;
    long m_lIdleCounter = 0;
};
