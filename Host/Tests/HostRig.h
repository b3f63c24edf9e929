#pragma once
// What the host's tests share: the host's Configuration and MiddleMan over the real engine on
// the device without sound, a song document of the host that plays, the effect editor panel's
// rules bound to it, preset folders of the test's own and scripted dialogs.
#include <gtest/gtest.h>

#include "Foundation/Ref.h"
#include "Host/HostDocument.h"
#include "Middleman/Configuration.h"
#include "Middleman/MiddleMan.h"
#include "Morvena/EffectEditor.h"
#include "Morvena/Tests/MorvenaRig.h"
#include "UI/Dialogs/ScriptedDialogService.h"

namespace hosttest {

using foundation::Ref;
using morvenatest::kChorus;
using morvenatest::kPresetUnit;

class HostRig : public testing::Test {
protected:
    HostRig();
    ~HostRig() override;

    LoopRow* row(int index) const { return document->model()->rowAtIndex(std::uint32_t(index)); }
    unsigned engineEffectCount(int row) const;
    AudioUnit unitOf(LoopEffect* effect) const;
    static float valueOf(AudioUnit unit, AudioUnitParameterID id);
    // Ends the gesture under way: the undo manager closes its group when the main thread is done.
    static void endGesture();
    // Chooses the manufacturer and the effect in the chooser and inserts it into the panel's row.
    void chooseAndAdd(const std::string& manufacturer, const std::string& effect);
    // The effect's preset manager, as the panel made it.
    static LoopEffectPresetManager* presetsOf(LoopEffect* effect);

    morvenatest::PresetRoots roots;
    ui::ScriptedDialogService dialogs;
    Ref<Configuration> configuration;
    Ref<MiddleMan> middleMan;
    Ref<HostDocument> document;
    Ref<EffectEditor> editor;
    std::vector<foundation::ObserverToken> followers;
};

} // namespace hosttest
