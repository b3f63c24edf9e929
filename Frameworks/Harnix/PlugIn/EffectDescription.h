#pragma once
// An effect declared as data: its plug-in information, the channel
// configurations it accepts, its controller rows and its factory preset.
// Shells apply it in their constructor and OnSetup and stay thin.
#include "Harnix/Controllers/ControllerRow.h"

#include <utility>
#include <vector>

class CPROCFXPlugIn;

struct EffectDescription {
    struct Info {
        const char* longName;
        const char* shortName;
        long id;
        long dspType = 10;
        long flags = 0;
        long helpId = 0;
        long secondHelp = 0;
        const char* category = "";
    };

    Info info;
    std::vector<std::pair<int, int>> ioConfigs { { 1, 1 }, { 2, 2 } };
    std::vector<ControllerRow> controllers {};
    // Slot 0 first, one value per controller slot.
    std::vector<float> preset {};
    const char* presetName = "";
    const char* presetShortName = "";
    // A few effects leave their controllers unindexed (no automation, no per-controller calls).
    bool indexControllers = true;
    // Side-chain channels the effect listens to (MaxKeyInputs); 0 without a side chain.
    long maxKeyInputs = 0;
    // Controller pairs (lower, upper) linked so that neither passes the other.
    std::vector<std::pair<int, int>> partners {};
    // Gains that can stack past +24 dBFS on a full-scale input (boosts, drive and make-up one after another):
    // the shell bends its output towards +24 dBFS from +18 dBFS up (harnix::OutputCeiling).
    bool outputCeiling = false;

    // For the shell's constructor.
    void ApplyInfo(CPROCFXPlugIn& plugIn) const;
    // For OnSetup: adds the controllers in order, numbers them, registers and recalls the preset.
    void BuildControllers(CPROCFXPlugIn& plugIn) const;
    long SupportsIOConfig(int inputs, int outputs) const;
};
