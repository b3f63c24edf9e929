/*
 * Turns a declarative effect description into calls on a live plug-in: first its identity, later
 * its controllers, their links and its preset.
 */
#include "Harnix/PlugIn/EffectDescription.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/PlugIn/CFXPreset.h"
#include "Harnix/PlugIn/CPROCFXPlugIn.h"

void EffectDescription::ApplyInfo(CPROCFXPlugIn& plugIn) const
{
    plugIn.SetPluginInfo(
        info.longName, info.shortName, info.id, info.dspType, info.flags, info.helpId, info.secondHelp, info.category);
}

void EffectDescription::BuildControllers(CPROCFXPlugIn& plugIn) const
{
    for (const ControllerRow& row : controllers)
        plugIn.NewController(row.Create(&plugIn), false);
    // Numbering waits until the whole list is filled.
    if (indexControllers)
        plugIn.IndexCtrlList();
    // Partners are looked up by controller number, so this must follow the loop that adds them. A
    // pair with an unknown number is skipped.
    for (const auto& [lower, upper] : partners) {
        CCTRLController* low = plugIn.GetController(lower);
        CCTRLController* high = plugIn.GetController(upper);
        if (low && high) {
            low->SetPartner(high, 0);
            high->SetPartner(low, 1);
        }
    }
    plugIn.RegisterPreset(new CFXPreset(presetName, presetShortName, preset));
    // Recalled last, when the controllers and the preset are both in place.
    plugIn.RecallPreset(0);
}

long EffectDescription::SupportsIOConfig(int inputs, int outputs) const
{
    for (const auto& [in, out] : ioConfigs)
        if (in == inputs && out == outputs)
            return 1;
    return 0;
}
