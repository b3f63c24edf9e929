/*
 * Numbers the controllers and display slots that the tables, the kernel call and the display
 * updates all rely on, and hooks the editor's events on top of CDelayShell.
 */
#pragma once
// Effect 148 "Stereo Delay": the stereo delay kernel behind 22 controllers
// (16 for the host) and an editor showing both note delays.
#include "Harnix/Delay/CStereoDelay.h"
#include "Harnix/Delay/Shells/CDelayShell.h"

class CStereoDelayShell : public CDelayShell<CStereoDelay> {
public:
    // Starts at 1 and follows the row order in Description, so a row added or moved there must be
    // added or moved here too.
    enum : int {
        kLeftMix = 1,
        kRightMix,
        kLeftDelay,
        kRightDelay,
        kLeftFeedback,
        kRightFeedback,
        kLeftToRight,
        kRightToLeft,
        kHighCut,
        kLowCut,
        kDelayUnit,
        kLeftNote,
        kGrooveLeft,
        kRightNote,
        kGrooveRight,
        kBpm,
        kLeftInput,
        kRightInput,
        kPhaseLeft,
        kPhaseRight,
        kPhaseLeftToRight,
        kPhaseRightToLeft,
    };
    // Must equal the ids of the two Edit rows in Editor.
    enum : unsigned long { kSlotLeftDisplay = 16, kSlotRightDisplay = 33 };

    static const EffectDescription& Description();
    static const EditorDescription& Editor();

    CStereoDelayShell()
        : CDelayShell(Description(), Editor(), kHighCut, kLowCut)
    {
    }

    // kBpm + 1: index 0 and controllers 1 to 16.
    long GetNumQuarnelControls() override { return 17; }
    void OnCreateEditor() override;
    void OnOpenEditor() override;
    void OnSync(int controller, int slot) override;
    void OnIdleTime() override;
    void UpdateDelayLeft();
    void UpdateDelayRight();

protected:
    void ApplyControllers(CStereoDelay& kernel, const float* values) override;

private:
    void UpdateDelay(int note, int groove, unsigned long slot);

    // The tempo OnIdleTime last wrote the displays for.
    float m_fShownTempo = 0.0f;
};
