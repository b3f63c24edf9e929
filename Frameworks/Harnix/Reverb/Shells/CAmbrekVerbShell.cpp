/*
 * Supplies what the shared room reverb shell needs for the smaller effect: controller rows with a
 * preset, the editor layout, the room picture and the mapping from controller values to kernel
 * settings. The descriptions are built on first use and then shared by reference. One slot number
 * has to mean the same controller in the rows, the preset, the editor and Map.
 */
#include "Harnix/Reverb/Shells/CAmbrekVerbShell.h"

#include "Harnix/PlugIn/CPROCPlugIn.h"
#include "Harnix/Reverb/Shells/RoomReverbRows.h"

const EffectDescription& CAmbrekVerbShell::Description()
{
    static const EffectDescription description = [] {
        // The preset is indexed by slot, and slots start at 1, so entry 0 belongs to no
        // controller: 20 is Mix in slot 1 and 6000 is High Cut in slot 11.
        EffectDescription d {
            .info = { "AmbrekVerb", "AmbrekVerb", 178, 10, CPROCPlugIn::kFlagEditor, 2021, 121, "Reverb" },
            .controllers = roomreverb::SharedRows(),
            .preset = { 0.0f, 20.0f, 10.0f, 10.0f, 5.0f, 0.2f, 50.0f, 10.0f, 100.0f, 2.0f, 50.0f, 6000.0f, 100.0f },
            .presetName = "Chamber",
            .presetShortName = "Chamber",
        };
        // Appended in enum order: the ten shared rows end at kDensity, so High Cut becomes slot 11
        // and Diffusion slot 12. Swapping the two calls would feed each value to the other setting
        // in Map.
        d.controllers.push_back(roomreverb::HighCut());
        d.controllers.push_back(roomreverb::Diffusion("Diffusion"));
        return d;
    }();
    return description;
}

const EditorDescription& CAmbrekVerbShell::Editor()
{
    using B = EditorRow::Builder;
    // These three controls share one line at y 172 and stand 74 pixels apart.
    auto r = [](int controller, int x, int id, int editId) {
        return SliderRow(B::RSlider, controller, x, 172, 2, id, editId);
    };
    static const EditorDescription editor {
        .width = 462,
        .height = 286,
        .slotCount = 31,
        .background = "fx_back_ambrekverb",
        .rows = {
            roomreverb::HorizontalSlider(kPredelay, 14, 36, 3, 9, 14),
            roomreverb::HorizontalSlider(kRoomShape, 14, 79, 3, kShapeSlider, 30),
            { .builder = B::MSlider, .controller = kStereoBasis, .x = 14, .y = 122, .colour = 3, .id = 11,
                .editId = 29, .controllerB = kStereoBasis },
            roomreverb::HorizontalSlider(kInitialDelay, 14, 186, 2, 13, 16),
            roomreverb::HorizontalSlider(kSpread, 14, 229, 2, 19, 20),
            SliderRow(B::VSlider, kRoomsize, 182, 25, 3, 10, 15, 113),
            { .builder = B::H2Slider, .controller = kBalance, .x = 233, .y = 8, .colour = 1, .id = kBalanceSlider,
                .editId = kBalanceReadout, .editIdB = 26, .length = 7 },
            r(kHighCut, 165, 17, 27),
            r(kDensity, 239, 8, 21),
            r(kReverbtime, 313, 24, 12),
            { .builder = B::TLSlider, .controller = kMix, .x = 382, .y = 19, .colour = 1, .id = 23 },
        },
    };
    return editor;
}

const CRoomReverbShell::Room& CAmbrekVerbShell::RoomGraph()
{
    // Static because the base class keeps only a reference to the Room. The two slider ids must be
    // those used in Editor(), as OnSync looks the controls up by them.
    static const Room room { 0, 230, 55, 150, 102, 121, "fx_graph_ambrekverb", 1.0f, kShapeSlider, kBalanceSlider };
    return room;
}

CKelborVerb::Settings CAmbrekVerbShell::Map(const float* v) const
{
    // The low band fixed: no bank of its own, the main bank's sum below 400 Hz at unity gain.
    CKelborVerb::Settings settings = SharedSettings(v);
    settings.lowRatio = 100.0f;
    settings.crossover = 400.0f;
    settings.lowLevel = 0.0f;
    settings.highCut = v[kHighCut];
    settings.diffusion = v[kDiffusion];
    return settings;
}
