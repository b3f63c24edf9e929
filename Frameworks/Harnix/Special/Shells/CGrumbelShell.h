#pragma once
// Effect 187 "Grumbel": generated sub-bass from two divided-down bands under
// the dry signal, with an editor of both bands' knobs and a graph that shows
// each band's divider wave, centre and width.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Special/CGrumbel.h"

class CGrumbelShell : public CGraphEffectShell<CGrumbel> {
public:
    enum : int {
        kDry = 1,
        kMix,
        kRatioHigh,
        kRatioLow,
        kCenterHigh,
        kBandwidthHigh,
        kCenterLow,
        kBandwidthLow,
        kWet,
    };
    enum : unsigned long { kSlotGraph = 24 };
    // Redraw requests in the status word, served one per idle call in this order.
    enum : std::uint32_t {
        kRedrawWaves = 1,
        kRedrawCenterHigh = 2,
        kRedrawCenterLow = 4,
        kRedrawBandwidthHigh = 8,
        kRedrawBandwidthLow = 16,
    };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CGrumbelShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override;
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

protected:
    long SetUpKernel(CGrumbel& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(CGrumbel& kernel, const float* values) override;
};
