#pragma once
// What the Compressor and the Expander share: the compressor kernel with its
// side chain behind the same nine controllers, and an editor with the transfer
// curve of the current settings, computed on the main thread.
#include "Harnix/Dynamics/CCompressor.h"
#include "Harnix/Dynamics/CompressorResponse.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

class GFXGraphLine;
class GView;

class CCompanderShell : public CGraphEffectShell<CCompressor> {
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

    const CompressorResponse& GetResponse() const { return m_response; }
    GFXGraphLine* GetGraph() const { return GetRootView() ? m_pGraph : nullptr; }

protected:
    CCompanderShell(const EffectDescription& description, const EditorDescription& editor)
        : CGraphEffectShell(description, editor)
    {
    }

    long SetUpKernel(CCompressor& kernel) override;
    // The nine controllers into the kernel (no look-ahead).
    void ApplyCurve(CCompressor& kernel, const float* values);
    // Adds the transfer curve's graph to the editor's background.
    GFXGraphLine* CreateGraph(GView* background);
    // Recomputes the curve from the controllers and shows it.
    void RedrawCurve();

private:
    CompressorResponse m_response;
    GFXGraphLine* m_pGraph = nullptr;
};
