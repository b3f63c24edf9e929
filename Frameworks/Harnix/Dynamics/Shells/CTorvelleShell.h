#pragma once
// Effect 157 "Torvelle": the envelope shaper behind seven controllers, with an
// editor that sketches the shaped envelope. Its look-ahead is the latency it reports.
#include "Harnix/Dynamics/CTorvelle.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Strennic/Core/GRP.h"
#include "Strennic/Drawing/GGeoRect.h"

#include <array>

class GFXGraphPolygon;
class GPath;

class CTorvelleShell : public CGraphEffectShell<CTorvelle> {
public:
    enum : int { kAttackTime = 1, kAttackGain, kReleaseTime, kReleaseGain, kThreshold, kLookahead, kOutLevel };
    enum : unsigned long { kSlotGraph = 20 };
    using EnvelopePoints = std::array<GGeoPoint<long>, 8>;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CTorvelleShell();
    ~CTorvelleShell() override;

    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int) override
    {
        if (controller != 0)
            m_bRedraw = true;
    }
    void OnIdleTime() override;

    // The eight corners of the sketched envelope for the current controller positions.
    EnvelopePoints Envelope();
    GFXGraphPolygon* GetGraph() const { return GetRootView() ? m_pGraph : nullptr; }

protected:
    long SetUpKernel(CTorvelle& kernel) override;
    void ApplyControllers(CTorvelle& kernel, const float* values) override;

private:
    GFXGraphPolygon* m_pGraph = nullptr;
    GRP<GPath> m_path;
    bool m_bRedraw = true;
};
