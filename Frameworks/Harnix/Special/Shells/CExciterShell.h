#pragma once
// Effect 197 "Exciter": the exciter kernel behind four controllers, with an
// editor whose graph shows the split high-pass from 20 Hz to 20 kHz at 2 pixels
// per dB.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Special/CExciter.h"

#include <vector>

class CExciterShell : public CGraphEffectShell<CExciter> {
public:
    enum : int { kFrequency = 1, kColor, kHarmonics, kInput };
    enum : unsigned long { kSlotGraph = 15 };
    enum : std::uint32_t { kRefresh = 1 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CExciterShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    // The graph's points for a split frequency at a rate: width columns from 20 Hz to 20 kHz, in
    // pixels above (negative) the bottom of a plot height pixels high, 0 dB 5 pixels under its top.
    static void ResponseCurve(float frequency, float rate, long width, long height, long* points);

    long Reset(long) override;
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

protected:
    long SetUpKernel(CExciter& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(CExciter& kernel, const float* values) override;

private:
    std::vector<long> m_points;
};
