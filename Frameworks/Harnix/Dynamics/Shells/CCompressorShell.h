#pragma once
// Effect 154 "Compressor": the compressor kernel behind nine controllers, with
// a side chain and an editor that shows the transfer curve of the current
// settings and the gain reduction. The host sees eight parameters: Output
// Clip keeps what the preset or a restored state gave it.
#include "Harnix/Dynamics/Shells/CCompanderShell.h"

class GFXGraphLine;
class GLevelMeter;

class CCompressorShell : public CCompanderShell {
public:
    // The meter's value with no gain reduction; the bar's pixels of reduction are taken from it.
    static constexpr long kMeterTop = 219;

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CCompressorShell()
        : CCompanderShell(Description(), Editor())
    {
    }

    long GetNumQuarnelControls() override { return kOutputClip; }
    long Reset(long) override;
    void OnCreateEditor() override;
    void OnOpenEditor() override { OnSync(1, 0); }
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

    GLevelMeter* GetMeter() const { return GetRootView() ? m_pMeter : nullptr; }

protected:
    void ApplyControllers(CCompressor& kernel, const float* values) override;

private:
    GLevelMeter* m_pMeter = nullptr;
};
