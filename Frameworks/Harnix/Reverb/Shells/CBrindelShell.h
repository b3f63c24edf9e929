#pragma once
// Effect 166 "Brindel": the gated reverb kernel behind thirteen controllers,
// with an editor that draws the reverb's envelope. The delay of its dry path
// (Original delay) is the latency it reports.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Reverb/CBrindel.h"
#include "Strennic/Core/GRP.h"
#include "Strennic/Drawing/GGeoRect.h"

#include <array>

class GFXGraphPolygon;
class GPath;

class CBrindelShell : public CGraphEffectShell<CBrindel> {
public:
    enum : int {
        kMix = 1,
        kOriginalDelay,
        kPredelay,
        kAttack,
        kDecay,
        kSustain,
        kHold,
        kRelease,
        kDensity,
        kCrossover,
        kLowLevel,
        kHighCut,
        kSpread,
    };
    enum : unsigned long { kSlotGraph = 33 };
    // Bit of the status word that asks the next idle call to draw the envelope anew.
    static constexpr std::uint32_t kStatusRedraw = 1;
    using EnvelopePoints = std::array<GGeoPoint<long>, 7>;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CBrindelShell();
    ~CBrindelShell() override;

    void ControlChange(long) override { }
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kPredelay, 0); }
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

    // The corners of the drawn envelope for the current Predelay to Release, in the graph's pixels.
    EnvelopePoints Envelope();
    GFXGraphPolygon* GetGraph() const { return GetRootView() ? m_pGraph : nullptr; }
    const GPath& GetPath() const { return *m_path.Get(); }

protected:
    long SetUpKernel(CBrindel& kernel) override;
    void ApplyControllers(CBrindel& kernel, const float* values) override;

private:
    GFXGraphPolygon* m_pGraph = nullptr;
    GRP<GPath> m_path;
};
