#pragma once
// Effect 147 "Tape Delay": the tape delay kernel behind 16 controllers (ten
// for the host) and an editor showing the note delay and the tempo.
#include "Harnix/Delay/CTapeDelay.h"
#include "Harnix/Delay/Shells/CDelayShell.h"

class CTapeDelayShell : public CDelayShell<CTapeDelay> {
public:
    enum : int {
        kMix = 1,
        kDelayCoarse,
        kDelayFine,
        kFeedback,
        kHighCut,
        kLowCut,
        kDelayUnit,
        kNote,
        kGroove,
        kBpm,
        kSmooth,
        kFlutterRate,
        kFlutterIntensity,
        kSpeedLfo,
        kLfoIntensity,
        kFreeze,
    };
    enum : unsigned long { kSlotDelayDisplay = 9, kSlotTempoDisplay = 19 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CTapeDelayShell()
        : CDelayShell(Description(), Editor(), kHighCut, kLowCut)
    {
    }

    long GetNumQuarnelControls() override { return 11; }
    void OnCreateEditor() override;
    void OnOpenEditor() override;
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;

    long CoefficientUpdates() const { return m_lUpdates; }

protected:
    void ApplyControllers(CTapeDelay& kernel, const float* values) override;

private:
    // Controllers 1-16 (the tempo in slot 10) and the rate, as last passed on; Freeze starts at -1
    // so that the first change always reaches the kernel.
    float m_afLast[18] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0 };
    long m_lUpdates = 0;
    float m_fShownTempo = 0.0f;
};
