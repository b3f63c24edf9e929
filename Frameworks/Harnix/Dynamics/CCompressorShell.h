#pragma once
// Effect 154 "Compressor": the compressor kernel behind nine controllers, with
// a side chain and an editor that shows the transfer curve of the current
// settings and the gain reduction. The host sees eight parameters: Output
// Clip keeps what the preset or a restored state gave it.
#include "Harnix/CGraphEffectShell.h"
#include "Harnix/Dynamics/CCompressor.h"
#include "Harnix/Dynamics/CompressorResponse.h"

class GFXGraphLine;
class GLevelMeter;

class CCompressorShell : public CGraphEffectShell<CCompressor> {
public:
    enum : int {
        kThreshold = 1,
        kRatio,
        kAttack,
        kRelease,
        kGain,
        kSoftknee,
        kPeakRms,
        kAutoGain,
        kOutputClip,
    };
    enum : int { kGraphId = 21 };
    // The meter's value with no gain reduction; the bar's pixels of reduction are taken from it.
    static constexpr long kMeterTop = 219;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CCompressorShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return kOutputClip; }
    long Reset(long) override;
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

    const CompressorResponse& GetResponse() const { return m_response; }
    GFXGraphLine* GetGraph() const { return GetRootView() ? m_pGraph : nullptr; }
    GLevelMeter* GetMeter() const { return GetRootView() ? m_pMeter : nullptr; }

protected:
    long SetUpKernel(CCompressor& kernel) override;
    void ApplyControllers(CCompressor& kernel, const float* values) override;

private:
    // The curve the editor draws, computed from the controllers on the main thread.
    CompressorResponse m_response;
    GFXGraphLine* m_pGraph = nullptr;
    GLevelMeter* m_pMeter = nullptr;
};
