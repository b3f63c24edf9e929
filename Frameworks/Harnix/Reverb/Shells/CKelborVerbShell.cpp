/*
 * Supplies the shared room reverb shell with the description, editor and settings of the full
 * effect. It extends the ten common controllers by six: a low band of three, High Cut, Diffusion
 * and a scale for the room size. Rows, preset and Map are tied together only by slot number, so a
 * controller that is added or moved has to change in the enum and in all of them.
 */
#include "Harnix/Reverb/Shells/CKelborVerbShell.h"

#include "Harnix/PlugIn/CPROCPlugIn.h"
#include "Harnix/Reverb/Shells/RoomReverbRows.h"

const EffectDescription& CKelborVerbShell::Description()
{
    using roomreverb::Percent;
    static const EffectDescription description = [] {
        // Indexed by slot, with entry 0 belonging to no controller. The values after Density's 50
        // are Low Ratio 60, Crossover 400, High Cut 6000, Low Level -10, Diffusion 100 and ER
        // Scale 100.
        EffectDescription d {
            .info = { "KelborVerb", "Kb-Verb", 151, 10, CPROCPlugIn::kFlagEditor, 2022, 122, "Reverb" },
            .controllers = roomreverb::SharedRows(),
            .preset = { 0.0f, 20.0f, 10.0f, 10.0f, 5.0f, 0.2f, 50.0f, 10.0f, 100.0f, 2.0f, 50.0f, 60.0f, 400.0f,
                6000.0f, -10.0f, 100.0f, 100.0f },
            .presetName = "Chamber",
            .presetShortName = "Chamber",
        };
        // These rows take slots 11 to 16 and must follow the enum, where High Cut stands between
        // Crossover and Low Level. The shared rows have to be in the list already, or every slot
        // would shift.
        d.controllers.insert(d.controllers.end(),
            {
                Percent("Low Ratio", "LF-R.", CKelborVerb::kLowRatio, 90),
                LogRow("Crossover", "Xover", "Hz", CKelborVerb::kCrossover, 119),
                roomreverb::HighCut(),
                Ranged({ .kind = ControllerRow::Kind::TwoLinear,
                           .name = "Low Level",
                           .shortName = "Lf-L.",
                           .unit = "dB",
                           .middle = -20.0f,
                           .breakPosition = 40,
                           .steps = 104,
                           .plusSign = true },
                    CKelborVerb::kLowLevel),
                roomreverb::Diffusion("Diff"),
                Percent("ER Scale", "ERScal", { 1.0f, 100.0f }, 99, roomreverb::kNoEditorControl),
            });
        return d;
    }();
    return description;
}

const EditorDescription& CKelborVerbShell::Editor()
{
    using B = EditorRow::Builder;
    auto v = [](int controller, int x, int y, int id, int editId) {
        return SliderRow(B::VSlider, controller, x, y, 2, id, editId, 123);
    };
    // Rows name their controller, so they may stand in a different order from the slots. Ids,
    // readout ids and the room picture's 33 must differ from one another and stay below slotCount;
    // the highest in use is 36.
    static const EditorDescription editor {
        .width = 493,
        .height = 367,
        .slotCount = 37,
        .background = "fx_back_kelborverb",
        .rows = {
            roomreverb::HorizontalSlider(kPredelay, 14, 55, 3, 10, 15),
            roomreverb::HorizontalSlider(kRoomShape, 14, 98, 3, kShapeSlider, 36),
            roomreverb::HorizontalSlider(kInitialDelay, 13, 206, 2, 14, 17),
            roomreverb::HorizontalSlider(kSpread, 13, 252, 2, 19, 21),
            roomreverb::HorizontalSlider(kCrossover, 16, 301, 2, 24, 27),
            SliderRow(B::VSlider, kRoomsize, 182, 44, 3, 11, 16, 113),
            { .builder = B::H2Slider, .controller = kBalance, .x = 253, .y = 8, .colour = 1, .id = kBalanceSlider,
                .editId = kBalanceReadout, .editIdB = 32, .length = 7 },
            v(kLowRatio, 182, 194, 35, 8),
            v(kLowLevel, 244, 194, 26, 29),
            v(kHighCut, 311, 195, 28, 31),
            v(kDensity, 375, 195, 20, 22),
            v(kReverbtime, 439, 195, 9, 13),
            { .builder = B::TLSlider, .controller = kMix, .x = 413, .y = 18, .colour = 1, .id = 25 },
            { .builder = B::MSlider, .controller = kStereoBasis, .x = 14, .y = 141, .colour = 3, .id = 12,
                .editId = 34, .controllerB = kStereoBasis },
        },
    };
    return editor;
}

const CRoomReverbShell::Room& CKelborVerbShell::RoomGraph()
{
    // Must outlive each shell, since the base class stores a reference; a function static does.
    // The slider ids repeat those in Editor(), which is how OnSync finds the controls.
    static const Room room { kRoomGraphId, 238, 55, 175, 121, 150, "fx_graph_kelborverb", 3.0f, kShapeSlider,
        kBalanceSlider };
    return room;
}

CKelborVerb::Settings CKelborVerbShell::Map(const float* v) const
{
    CKelborVerb::Settings settings = SharedSettings(v);
    // Replaces the unscaled size from SharedSettings: a room of 40 m at an ER Scale of 50 %
    // reaches the kernel as 20, and at 100 % it stays 40. The scale's row starts at 1 %, which
    // keeps the product above 0.
    settings.roomSize = v[kRoomsize] * v[kERScale] / 100.0f;
    settings.lowRatio = v[kLowRatio];
    settings.crossover = v[kCrossover];
    settings.lowLevel = v[kLowLevel];
    settings.highCut = v[kHighCut];
    settings.diffusion = v[kDiffusion];
    return settings;
}
