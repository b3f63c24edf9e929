#pragma once
// Effect 168 "Spectral Gate": the spectral gate kernel behind twelve
// controllers, with an editor of eleven sliders and knobs and a level graph of
// the band, its energies and threshold, redrawn at idle time when one of the
// values it shows has changed. It delays its input by one frame.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Special/CSpectralGate.h"

class GGraphSG;

class CSpectralGateShell : public CGraphEffectShell<CSpectralGate> {
public:
    enum : int {
        kThreshold = 1,
        kEnvTracking,
        kSubEnergy,
        kSuperEnergy,
        kSpeed,
        kCenterFrequency,
        kBandwidth,
        kCFModulation,
        kBWModulation,
        kLowLevel,
        kHighLevel,
        kGain,
    };
    enum : long { kGraphId = 27 };
    enum : std::uint32_t { kRedrawGraph = 1 };
    static constexpr long kProcessDelay = OverlapFrames::kFrame;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CSpectralGateShell()
        : CGraphEffectShell(Description(), Editor())
    {
        SetProcessDelay(kProcessDelay);
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override;
    long CloseEditor() override;
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

    // The level graph of the open editor; null while none is open.
    GGraphSG* GetGraph() const { return m_graph; }

protected:
    long SetUpKernel(CSpectralGate& kernel) override { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }
    void ApplyControllers(CSpectralGate& kernel, const float* values) override;

private:
    GGraphSG* m_graph = nullptr;
};
