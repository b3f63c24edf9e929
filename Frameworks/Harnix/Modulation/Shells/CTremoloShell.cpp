/*
 * Runs the tremolo kernel from five controllers and draws its gain curve in the editor. Control
 * changes do not draw at once: OnSync sets a status bit, and OnIdleTime clears it, computes the
 * points and redraws the graph. Several changes between two idle calls thus cost one drawing. The
 * curve is calculated from the controller values with the kernel's own helper functions, apart
 * from the audio processing, and opening the editor requests the first one.
 */
#include "Harnix/Modulation/Shells/CTremoloShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Harnix/Modulation/Shells/ModulationEditors.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"

const EffectDescription& CTremoloShell::Description()
{
    static const EffectDescription description {
        .info = { "Tremolo", "Tremolo", 185, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Modulation" },
        .controllers = {
            LinearRow("Depth", "Depth", "%", CTremolo::kPercent, 100),
            LinearRow("Rate", "Rate", "Hz", CTremolo::kRate, 100),
            LinearRow("Symmetry", "Symtry", "%", CTremolo::kPercent, 100),
            LinearRow("Smoothing", "Smooth", "%", CTremolo::kPercent, 100),
            LinearRow("Stereo Phase", "Phase", "deg", CTremolo::kStereoPhase, 36),
        },
        .preset = { 0.0f, 100.0f, 5.0f, 50.0f, 20.0f, 180.0f },
        .presetName = "Tremolo",
        .presetShortName = "Tremolo",
    };
    return description;
}

// Ids and edit ids take 8 to 17; 18 is left for the graph, which OnCreateEditor adds by hand, and
// the slot count of 19 covers it.
const EditorDescription& CTremoloShell::Editor()
{
    using B = EditorRow::Builder;
    static const EditorDescription editor {
        .width = 322,
        .height = 290,
        .slotCount = 19,
        .background = "fx_back_tremolo",
        .rows = {
            { .builder = B::VSlider, .controller = kDepth, .x = 27, .y = 22, .colour = 2, .id = 8, .editId = 13,
                .length = 120 },
            { .builder = B::RSlider, .controller = kRate, .x = 10, .y = 170, .colour = 2, .id = 9, .editId = 14 },
            { .builder = B::RSlider, .controller = kSymmetry, .x = 88, .y = 170, .colour = 2, .id = 10,
                .editId = 15 },
            { .builder = B::RSlider, .controller = kSmoothing, .x = 162, .y = 170, .colour = 2, .id = 11,
                .editId = 16 },
            { .builder = B::R1Slider, .controller = kStereoPhase, .x = 240, .y = 170, .colour = 2, .id = 12,
                .editId = 17 },
        },
    };
    return editor;
}

long CTremoloShell::SetUpKernel(CTremolo& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }

void CTremoloShell::ApplyControllers(CTremolo& kernel, const float* v)
{
    kernel.Coefficients(v[kDepth], v[kRate], v[kSymmetry], v[kSmoothing], v[kStereoPhase], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}

void CTremoloShell::OnCreateEditor()
{
    const bool stereo = m_lNumOutputs == 2;
    GView* background = modulationeditors::BuildChannelEditor(*this, Editor(), stereo, kStereoPhase);
    // Only an editor without two outputs gets this further picture.
    if (!stereo)
        GCreatePicture(background, 0, 72, 35, "fx_tremolo_blende", true, 0);
    GView::TInfo info;
    CREATE_INFO(info, kGraphId, 86, 8, 228, 150, true, true, true, true, false, false);
    auto* graph = new GFXGraphLine(background, info);
    if (!graph)
        throw GSysMemoryException();
    graph->SetImage(0, "fx_graph_tremolo");
    graph->SetGraphRect({ 2.0f, 2.0f, 228.0f - 2.0f, 150.0f - 2.0f });
    // Half the height of the graph, 74 of 148 pixels. Two outputs put their base lines at 74 and
    // 148, one half for each curve; a single curve gets 111, which centres its band.
    const float h = graph->GetGraphRect().Height() / 2.0f;
    if (stereo) {
        graph->SetOffsetPoint({ 0.0f, h }, 0);
        graph->SetOffsetPoint({ 0.0f, 2.0f * h }, 1);
    } else {
        graph->SetOffsetPoint({ 0.0f, 1.5f * h }, 0);
    }
}

void CTremoloShell::OnSync(int controller, int)
{
    // Rate is left out because the graph shows three cycles at any rate, so its curve would not
    // change.
    if (controller == kDepth || controller == kSymmetry || controller == kSmoothing || controller == kStereoPhase)
        SetStatusBits(kRedrawCurve);
}

// Follows a smoothed square wave: past the symmetry point of each cycle the segment climbs towards
// the swing, before it the segment falls back towards 0. The channel must be 0 or 1, as it indexes
// arrays of two. A count of 0 or less gives an empty vector.
std::vector<long> CTremoloShell::CurvePoints(
    long n, float depth, float symmetry, float smoothing, float stereoPhase, int channel)
{
    std::vector<long> points(static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0)
        return points;
    // Full depth gives a swing of about 60 pixels, which fits into the 74 of half a graph.
    const float swing = depth * 0.59999996f;
    const float increment = 3.0f / static_cast<float>(n);
    float offset = CTremolo::PhaseOffset(stereoPhase, 2);
    float symmetries[2] = { symmetry * 0.01f, symmetry * 0.01f };
    // Both channels share one symmetry unless they are exactly half a cycle apart; only then does
    // Complement work on the pair.
    if (offset == 0.5f)
        CTremolo::Complement(symmetry * 0.01f, offset, symmetries);
    // Three cycles across the graph: a 3 Hz tremolo seen at n points per second.
    const CTremolo::Segments s = CTremolo::SegmentsFor(smoothing * 10.0f / 3.0f, symmetries, static_cast<float>(n));
    float phase = channel == 0 ? 0.0f : offset;
    float segment = 0.0f;
    // The first n steps only let the segment settle from its start at 0. They span three whole
    // cycles, so the second n steps begin at the same phase, and these are stored.
    for (long i = 0; i < 2 * n; ++i) {
        phase += increment;
        if (phase > 1.0f)
            phase -= 1.0f;
        if (phase > symmetries[channel])
            segment += s.rise[channel] * (swing - segment);
        else
            segment -= s.fall[channel] * segment;
        // Adding 0.5 rounds to the nearest pixel, as the segment is not negative. A segment of 0
        // gives -65 and one of 60 gives -5.
        if (i >= n)
            points[static_cast<std::size_t>(i - n)] = static_cast<long>(segment + 0.5f) - 65;
    }
    return points;
}

void CTremoloShell::OnIdleTime()
{
    if (!(GetStatus() & kRedrawCurve))
        return;
    // Cleared before the graph is looked up, so a request without an editor is dropped instead of
    // returning at each idle call.
    ClearStatusBits(kRedrawCurve);
    GView* found = nullptr;
    if (!GetRootView() || !GetRootView()->FindChild(kGraphId, &found))
        return;
    auto* graph = dynamic_cast<GFXGraphLine*>(found);
    if (!graph)
        return;
    float depth = 0.0f, symmetry = 0.0f, smoothing = 0.0f, phase = 0.0f;
    GetController(kDepth)->GetValue(depth);
    GetController(kSymmetry)->GetValue(symmetry);
    GetController(kSmoothing)->GetValue(smoothing);
    GetController(kStereoPhase)->GetValue(phase);
    // The graph keeps a margin of 2 pixels on either side, so a frame 228 wide takes 224 points,
    // one for each pixel.
    const long n = static_cast<long>(graph->GetFrame().Width() - 4);
    // Must match the base lines set in OnCreateEditor, which tests the same output count.
    const int curves = m_lNumOutputs == 2 ? 2 : 1;
    for (int c = 0; c < curves; ++c) {
        const std::vector<long> points = CurvePoints(n, depth, symmetry, smoothing, phase, c);
        graph->SetPoints(points.data(), n, c);
    }
    graph->Redraw(0, 0);
}
