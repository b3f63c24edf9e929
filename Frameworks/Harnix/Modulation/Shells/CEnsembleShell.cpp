/*
 * Describes the Ensemble, builds its editor with an animated plane view, and passes the
 * controllers to the kernel. The plane pictures the settings: OnSync translates the positions of
 * seven editor controls into plane parameters through kPlaneLinks and marks the view as outdated
 * with a status bit. OnIdleTime then renders it, so several changes between two idle calls cost
 * one rendering. Both look the view up afresh through GetPlaneView and do nothing when it is
 * absent.
 */
#include "Harnix/Modulation/Shells/CEnsembleShell.h"

#include "Harnix/Modulation/Shells/ModDelayControllerRows.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXTrevant.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GPicture.h"

namespace {
ControllerRow Percent(const char* name, const char* shortName)
{
    return LinearRow(name, shortName, "%", CEnsemble::kPercent, 100);
}

// A control of the editor and the plane parameter its travel sets: value = offset + scale × t.
struct PlaneLink {
    // The id of a row in Editor(), not a controller index: 10 is the slider for Intensity LFO 1.
    unsigned long control;
    int parameter;
    float offset;
    // A negative scale lowers the parameter as the control goes up: Random Rate runs from 1.0 down
    // to 0.6.
    float scale;
};
// Voices, for example, runs from 1 at the low end over 4.5 in the middle to 8 at the high end.
constexpr PlaneLink kPlaneLinks[] = {
    { 10, 15, 0.0f, -0.5f }, // Intensity LFO 1
    { 23, 16, 0.0f, 0.7f }, // Rate LFO 1
    { 11, 56, 0.0f, -0.5f }, // Intensity LFO 2
    { 25, 57, 0.0f, 0.7f }, // Rate LFO 2
    { 27, 45, 0.0f, 0.2f }, // Random Intensity
    { 16, 46, 1.0f, -0.4f }, // Random Rate
    { 13, 13, 1.0f, 7.0f }, // Voices
};
} // namespace

const EffectDescription& CEnsembleShell::Description()
{
    using moddelayrows::Rate;
    // The effect offers two inputs with two outputs as its one configuration. The preset has
    // twelve values for eleven rows; entry 0 belongs to none, so Mix starts at 50 and Voices at 3.
    static const EffectDescription description {
        .info = { "Ensemble", "Ensemble", 161, 10, CPROCPlugIn::kFlagEditor, 2016, 116, "Modulation" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            Percent("Mix", "Mix"),
            LinearRow("Effect Gain", "Effect", "dB", CEnsemble::kEffectGain, 99),
            LinearRow("Voices", "Voices", "", CEnsemble::kVoices, 7),
            Rate("Rate LFO 1", "Speed1", CEnsemble::kRate),
            Percent("Intensity LFO 1", "LFO 1"),
            Rate("Rate LFO 2", "Speed2", CEnsemble::kRate),
            Percent("Intensity LFO 2", "LFO 2"),
            LinearRow("Random Rate", "RndRte", "Hz", CEnsemble::kRandomRate, 90),
            Percent("Random Intensity", "RndInt"),
            Ranged({ .name = "Stereo Phase", .shortName = "Phase", .unit = "%", .steps = 19, .plusSign = true },
                CEnsemble::kStereoPhase),
            LinearRow("Stereo Base", "Stereobase", "%", CEnsemble::kStereoBase, 100),
        },
        .preset = { 0.0f, 50.0f, 0.0f, 3.0f, 0.7f, 20.0f, 5.5f, 5.0f, 2.0f, 0.0f, 100.0f, 100.0f },
        .presetName = "String Ensemble",
        .presetShortName = "Strings",
    };
    return description;
}

const EditorDescription& CEnsembleShell::Editor()
{
    using B = EditorRow::Builder;
    // kPlaneLinks refers to seven of these ids, so renumbering a slider here without changing that
    // table would tie the plane to the wrong control. Stereo Phase and Stereo Base get their
    // number fields from separate Edit rows on the same controller, where most others name an
    // editId.
    static const EditorDescription editor {
        .width = 475,
        .height = 338,
        .slotCount = 30,
        .background = "fx_back_ensemble",
        .rows = {
            { .builder = B::VSlider, .controller = kIntensity1, .x = 36, .y = 65, .colour = 2, .id = 10, .editId = 21,
                .length = 123 },
            { .builder = B::VSlider, .controller = kIntensity2, .x = 108, .y = 65, .colour = 2, .id = 11,
                .editId = 22, .length = 123 },
            { .builder = B::VSlider, .controller = kRandomIntensity, .x = 180, .y = 65, .colour = 2, .id = 27,
                .editId = 28, .length = 123 },
            { .builder = B::RSlider, .controller = kRate1, .x = 12, .y = 210, .colour = 2, .id = 23, .editId = 18 },
            { .builder = B::RSlider, .controller = kRate2, .x = 84, .y = 210, .colour = 2, .id = 25, .editId = 19 },
            { .builder = B::RSlider, .controller = kRandomRate, .x = 156, .y = 210, .colour = 2, .id = 16,
                .editId = 24 },
            { .builder = B::HSlider, .controller = kVoices, .x = 236, .y = 20, .colour = 2, .id = 13, .editId = 14,
                .length = 131 },
            { .builder = B::R1Slider, .controller = kStereoPhase, .x = 258, .y = 214, .colour = 2, .id = 8 },
            { .builder = B::Edit, .controller = kStereoPhase, .x = 326, .y = 207, .colour = 2, .id = 17,
                .length = 48, .flag = true, .alignment = 3 },
            { .builder = B::MSlider, .controller = kStereoBase, .x = 236, .y = 288, .colour = 2, .id = 20,
                .controllerB = kStereoBase },
            { .builder = B::Edit, .controller = kStereoBase, .x = 325, .y = 319, .colour = 2, .id = 15, .length = 48,
                .flag = true, .alignment = 3 },
            { .builder = B::TLSlider, .controller = kMix, .x = 392, .y = 48, .colour = 2, .id = 12 },
            { .builder = B::RSlider, .controller = kEffectGain, .x = 397, .y = 216, .colour = 2, .id = 9,
                .editId = 26 },
        },
    };
    return editor;
}

long CEnsembleShell::SetUpKernel(CEnsemble& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate); }

void CEnsembleShell::ApplyControllers(CEnsemble& kernel, const float* v)
{
    // The arguments go by position, and for each LFO the rate comes before the intensity. All are
    // plain numbers, so the compiler would not notice a swapped pair.
    kernel.Coefficients(v[kMix], v[kEffectGain], v[kVoices], v[kRate1], v[kIntensity1], v[kRate2], v[kIntensity2],
        v[kRandomRate], v[kRandomIntensity], v[kStereoPhase], v[kStereoBase], m_fSampleRate);
}

void CEnsembleShell::OnCreateEditor()
{
    GView* background = CreateBackground(Editor().background, true, 0, 0);
    for (const EditorRow& row : Editor().rows)
        row.Build(*this, background);
    GView::TInfo info;
    // kPlaneId is how GetPlaneView finds this view again, since no pointer to it is kept.
    CREATE_INFO(info, kPlaneId, 233, 53, 150, 150, true, true, true, true, false, false);
    auto* plane = new GFXTrevant(background, info, 150);
    if (!plane)
        throw GSysMemoryException();
    plane->SetImage(0, "fx_graph_ensemble");
    GImgFactory& factory = plane->GetFactory();
    // The plane has to be in place before the parameters below, because SetPlaneParam names no
    // plane and needs a current one.
    factory.SetPlane(factory.PlaneAdd(new GImgPlane("Plane 0")));
    // Starting values for the picture. Parameters 13, 15, 16, 45 and 46 also appear in
    // kPlaneLinks, so OnSync replaces them with values taken from the controls. The first pair
    // spells out its type so that the bare braces after it can be converted to it.
    for (auto [index, value] :
        { std::pair { 0, 1.0f }, { 2, 0.41f }, { 3, 1.0f }, { 4, 0.32f }, { 5, 0.0f }, { 13, 3.0f }, { 15, 0.09f },
            { 16, 0.08f }, { 17, 1.0f }, { 22, 1.0f }, { 35, -0.66f }, { 45, 0.26f }, { 46, 0.96f } })
        factory.SetPlaneParam(index, value);
    factory.SetLight(GImgLight(137.0f, 45.0f, 256.0f, 1.5f, 0.2f));
    factory.SetPlaneColor({ 255, 49, 201, 54 });
}

GFXTrevant* CEnsembleShell::GetPlaneView() const
{
    GView* found = nullptr;
    // Without a root view there is no editor to search. The cast below also gives null when the
    // child with this id is of another type, so callers have to test the result.
    if (!GetRootView() || !GetRootView()->FindChild(kPlaneId, &found))
        return nullptr;
    return dynamic_cast<GFXTrevant*>(found);
}

void CEnsembleShell::OnSync(int controller, int)
{
    GFXTrevant* view = GetPlaneView();
    // The range test relies on the controllers from Voices to Random Intensity having consecutive
    // indices; these are the ones the plane pictures.
    if (controller < kVoices || controller > kRandomIntensity || !view)
        return;
    GImgFactory& factory = view->GetFactory();
    const GImgPlane* plane = factory.GetPlane();
    if (!plane)
        return;
    bool written = false;
    // All links are gone through whichever controller changed, so the plane also catches up on
    // controls that moved without a call of their own.
    for (const PlaneLink& link : kPlaneLinks) {
        const GControl* control = GetControl(link.control);
        if (!control)
            continue;
        const long low = control->GetControlMinPos(0), high = control->GetControlMaxPos(0);
        // A control with an empty range counts as standing at its low end, which avoids a division
        // by zero. Position 25 in 0 to 100 gives t = 0.25, and Intensity LFO 1 then sets 0 - 0.5 ×
        // 0.25 = -0.125.
        const float t = high > low ? float(control->GetControlPos(0) - low) / float(high - low) : 0.0f;
        const float value = link.offset + link.scale * t;
        // A control that has not moved yields the same value again, so only real changes lead to a
        // new rendering.
        if (plane->Val(link.parameter) != value) {
            factory.SetPlaneParam(link.parameter, value);
            written = true;
        }
    }
    if (written)
        SetStatusBits(kRedrawPlane);
}

void CEnsembleShell::OnIdleTime()
{
    GFXTrevant* view = GetPlaneView();
    // When the view is missing the bit stays set, and the rendering is made up for once the view
    // exists.
    if (!(GetStatus() & kRedrawPlane) || !view)
        return;
    // Cleared before rendering, so a change reported meanwhile sets the bit again and is not lost.
    ClearStatusBits(kRedrawPlane);
    // The picture is rendered first, so that the redraw shows the new one.
    view->Render(0, true);
    view->Redraw(0, 0);
}
