#pragma once
// Effect 156 "Expander": the compressor kernel with ratios of 0.5 … 1, which
// raise the gain above the threshold; with Auto Gain full scale stays full
// scale, so quieter passages end up lower against the loud ones. It has a side
// chain and an editor with the transfer curve, redrawn at the idle tick after
// a change.
#include "Harnix/Dynamics/Shells/CCompanderShell.h"

class GFXGraphLine;

class CExpanderShell : public CCompanderShell {
public:
    // Bit of the status word that asks the next idle tick to redraw the curve.
    static constexpr std::uint32_t kRedrawCurve = 1;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CExpanderShell()
        : CCompanderShell(Description(), Editor())
    {
    }

    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

protected:
    void ApplyControllers(CCompressor& kernel, const float* values) override;

private:
};
