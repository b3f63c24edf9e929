#pragma once
// Effect 185 "Tremolo": the tremolo kernel behind five controllers, with an
// editor that draws each channel's gain curve over three cycles.
#include "Harnix/Modulation/CTremolo.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"

#include <vector>

class CTremoloShell : public CGraphEffectShell<CTremolo> {
public:
    enum : int { kDepth = 1, kRate, kSymmetry, kSmoothing, kStereoPhase };
    enum : long { kGraphId = 18 };
    // The status bit that asks the idle time for a new curve.
    static constexpr std::uint32_t kRedrawCurve = 1;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CTremoloShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kDepth, 0); }
    void OnSync(int controller, int) override;
    void OnIdleTime() override;

    // The curve points the editor draws for one channel: n offsets in pixels, for the
    // editor's depth, symmetry, smoothing and stereo phase.
    static std::vector<long> CurvePoints(
        long n, float depth, float symmetry, float smoothing, float stereoPhase, int channel);

protected:
    long SetUpKernel(CTremolo& kernel) override;
    void ApplyControllers(CTremolo& kernel, const float* values) override;
};
