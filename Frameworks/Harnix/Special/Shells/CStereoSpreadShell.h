#pragma once
// Effect 198 "StereoSpread": the stereo widener behind five controllers, with an
// editor that sketches the spread across the frequency range as a cosine with
// one sign change per band border.
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Harnix/Special/CStereoSpread.h"

#include <vector>

class GFXGraphLine;

class CStereoSpreadShell : public CGraphEffectShell<CStereoSpread> {
public:
    enum : int { kLower = 1, kUpper, kOrder, kLowerIntensity, kUpperIntensity };
    enum : unsigned long { kSlotRange = 11, kSlotGraph = 17 };
    enum : std::uint32_t { kRedraw = 1 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CStereoSpreadShell()
        : CGraphEffectShell(Description(), Editor())
    {
    }

    // The spread curve of the editor: fader positions and ranges of "Lower" and "Upper", the two
    // intensities in % and the order, into width pixel offsets below the curve's middle line.
    // points needs width + 10 entries (the range's upper end may lie one past the last column).
    static void SpreadCurve(long lowerPosition, long lowerRange, long upperPosition, long upperRange,
        float lowerIntensity, float upperIntensity, float order, long width, long height, long* points);

    long OnSetup() override;
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(kLower, 0); }
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;
    long CloseEditor() override;

    GFXGraphLine* GetGraph() const { return m_pGraph; }

protected:
    long SetUpKernel(CStereoSpread& kernel) override;
    void ApplyControllers(CStereoSpread& kernel, const float* values) override;

private:
    GFXGraphLine* m_pGraph = nullptr;
    std::vector<long> m_points;
};
