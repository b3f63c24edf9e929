/*
 * Declares the clip distortion as data, feeds its controllers to the kernel and keeps the editor's
 * plane in step with the faders. OnSync sets the redraw bit for the controllers the picture
 * depends on; the next OnIdleTime takes the bit, reads fader positions rather than controller
 * values, and sets parameters and light before one rendering. Several changes between two ticks
 * thus cost a single drawing. The enum's numbers tie rows, preset, editor and kernel arguments
 * together.
 */
#include "Harnix/Distortion/Shells/CTSDistortionShell.h"

#include "Harnix/Distortion/Shells/DistortionViews.h"
#include "Strennic/Graphs/GFXTrevant.h"

namespace {

// Shared by creation and by the relighting in OnIdleTime, so the plane keeps its colour when its
// light moves.
const GRGB kPlaneColour { 255, 240, 172, 0 };

// Four controllers use this row, so a change of steps or range here reaches the tone, both filters
// and the EQ frequency.
ControllerRow ClipFrequencyRow(const char* name, const char* shortName)
{
    return Ranged({ .kind = ControllerRow::Kind::Log,
                      .name = name,
                      .shortName = shortName,
                      .unit = "Hz",
                      .steps = 119,
                      .last = -2 },
        CTS9Distortion::kFrequency);
}

// The three gains share steps and range; flags is how the input and output gains stay out of the
// editor.
ControllerRow ClipGainRow(const char* name, const char* shortName, std::uint32_t flags = 0)
{
    return Ranged(
        { .name = name, .shortName = shortName, .unit = "dB", .steps = 120, .plusSign = true, .flags = flags },
        CTS9Distortion::kGain);
}

} // namespace

const EffectDescription& CTSDistortionShell::Description()
{
    // Row order must match the enum. The preset has an extra entry in front, since controllers
    // count from 1: Clip Drive starts at 6 dB, Mix at 50 % and Clip Filter at 2000 Hz.
    static const EffectDescription description {
        .info = { "ClipDistortion", "ClipDist", 191, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Distortion" },
        .controllers = {
            Ranged({ .name = "Clip Drive", .shortName = "Drive", .unit = "dB", .steps = 100, .plusSign = true },
                CTS9Distortion::kDrive),
            ClipFrequencyRow("Clip Tone", "Tone"),
            Ranged({ .name = "Clip Symmetry", .shortName = "Sym", .unit = "%", .steps = 100, .plusSign = true },
                CTS9Distortion::kSymmetry),
            Ranged({ .name = "Mix", .shortName = "Mix", .unit = "%", .steps = 100, .plusSign = true }, CTS9Distortion::kMix),
            ClipFrequencyRow("Clip Filter", "ClFilt"),
            ClipFrequencyRow("Sum Filter", "S-Filt"),
            ClipGainRow("Tone Gain", "EQGain"),
            ClipFrequencyRow("Tone Freqency", "EQFreq"),
            // Reached only through presets and the settings chunk.
            ClipGainRow("Input Gain", "InGain", ControllerRow::kNoEditorControl),
            ClipGainRow("Output Gain", "OtGain", ControllerRow::kNoEditorControl),
        },
        .preset = { 0.0f, 6.0f, 720.0f, 0.0f, 50.0f, 2000.0f, 720.0f, 0.0f, 3200.0f, 0.0f, 0.0f },
        .presetName = "Hard Attack",
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CTSDistortionShell::Editor()
{
    using B = EditorRow::Builder;
    // Sliders take ids 15 to 22 and the editIds are 8 to 14, with none for Mix, so the graph's 23
    // clashes with nothing.
    static const EditorDescription editor {
        .width = 458,
        .height = 219,
        .slotCount = 24,
        .background = "fx_back_clipdistortion",
        .rows = {
            { .builder = B::HSlider, .controller = kClipDrive, .x = 14, .y = 25, .colour = 2, .id = 15, .editId = 8,
                .length = 131 },
            { .builder = B::HSlider, .controller = kClipSymmetry, .x = 78, .y = 177, .colour = 2, .id = 17,
                .editId = 10, .length = 131 },
            { .builder = B::VSlider, .controller = kClipTone, .x = 30, .y = 70, .colour = 2, .id = 16, .editId = 9,
                .length = 123 },
            { .builder = B::VSlider, .controller = kClipFilter, .x = 182, .y = 23, .colour = 2, .id = 19,
                .editId = 11, .length = 123 },
            { .builder = B::TLSlider, .controller = kMix, .x = 221, .y = 21, .colour = 2, .id = 18 },
            { .builder = B::RSlider, .controller = kSumFilter, .x = 298, .y = 66, .colour = 3, .id = 20,
                .editId = 12 },
            { .builder = B::RSlider, .controller = kToneFreqency, .x = 376, .y = 29, .colour = 5, .id = 21,
                .editId = 13, .dy = -2 },
            { .builder = B::RSlider, .controller = kToneGain, .x = 376, .y = 124, .colour = 5, .id = 22,
                .editId = 14, .dy = -2 },
        },
    };
    return editor;
}

long CTSDistortionShell::SetUpKernel(CTS9Distortion& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }

void CTSDistortionShell::ApplyControllers(CTS9Distortion& kernel, const float* v)
{
    // The arguments all come from one float array, so the compiler cannot notice two in the wrong
    // order.
    kernel.Coefficients(v[kClipDrive], v[kClipTone], v[kClipSymmetry], v[kMix], v[kClipFilter], v[kSumFilter],
        v[kToneGain], v[kToneFreqency], v[kInputGain], v[kOutputGain], m_fSampleRate);
}

void CTSDistortionShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    // The light and parameters 2, 15, 45 and 50 are starting values that OnIdleTime replaces
    // before the first rendering.
    distortion::CreatePlaneGraph(background,
        { .id = kGraphId,
            .x = 75,
            .y = 73,
            .width = 86,
            .height = 86,
            .tracking = true,
            .size = 60,
            .image = "fx_graph_clipdistortion",
            .parameters = { { 0, 3.0f }, { 1, 0.25f }, { 2, 0.36f }, { 3, 0.25f }, { 4, -0.52f }, { 5, 0.0f },
                { 15, 0.18f }, { 16, 0.05f }, { 17, 1.0f }, { 19, 1.0f }, { 22, 1.0f }, { 29, 0.58f }, { 30, 1.0f },
                { 31, -0.02f }, { 33, 0.04f }, { 35, 1.0f }, { 36, 1.0f }, { 45, 0.46f }, { 50, 1.0f } },
            .light = { 137.0f, 45.0f, 82.0f, 1.56f, 0.2f },
            .colour = kPlaneColour });
}

void CTSDistortionShell::OnSync(int controller, int)
{
    // Controllers 1 to 6 are the ones OnIdleTime reads; the EQ and the two gains after them leave
    // the picture alone.
    if (controller >= kClipDrive && controller <= kSumFilter)
        SetStatusBits(distortion::kStatusRedraw);
}

float CTSDistortionShell::Position(int controller) { return distortion::FaderShare(*this, controller); }

void CTSDistortionShell::OnIdleTime()
{
    if (!distortion::TakeRedraw(*this))
        return;
    GFXTrevant* graph = distortion::FindPlaneGraph(*this, kGraphId);
    if (!graph)
        return;
    GImgFactory& factory = graph->GetFactory();
    const float tone = Position(kClipTone);
    const float drive = Position(kClipDrive);
    factory.SetPlaneParam(52, 0.72f * tone);
    factory.SetPlaneParam(2, 0.4f - 0.12f * tone);
    // At a Clip Drive share of 0.5, parameter 50 is 0.5, 46 is 0.76 and 9 is 95.
    factory.SetPlaneParam(50, 1.0f - drive);
    factory.SetPlaneParam(46, 0.92f - 0.32f * drive);
    factory.SetPlaneParam(9, 300.0f * drive - 55.0f);
    factory.SetPlaneParam(45, 0.5f * Position(kClipFilter));
    // The share runs from 0 to 1, so this goes from 0 down to -1.
    factory.SetPlaneParam(15, -Position(kClipSymmetry));
    // The first light value goes from 250 at a Sum Filter share of 0 to -70 at 1; the fourth goes
    // from 1.4 to 2.8 with Mix.
    distortion::Relight(*graph,
        { (1.0f - Position(kSumFilter)) * 320.0f - 70.0f, 45.0f, 82.0f, 1.4f + 1.4f * Position(kMix), 0.2f },
        kPlaneColour);
    graph->Render(0, true);
}
