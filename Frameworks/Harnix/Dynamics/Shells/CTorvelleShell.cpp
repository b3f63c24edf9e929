/*
 * Runs the envelope shaper from its controllers and draws a sketch of the resulting envelope in
 * the editor. Drawing is deferred: a controller sync or the opening of the editor only raises
 * m_bRedraw, and the next idle tick turns the current controller positions into eight corners,
 * refills the path and redraws the graph. The path belongs to the shell and is handed to the graph
 * when the editor is created, so later updates change that one object in place.
 */
#include "Harnix/Dynamics/Shells/CTorvelleShell.h"

#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GPath.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"

const EffectDescription& CTorvelleShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The preset's entry 0 belongs to no controller. Entries 1 to 7 follow the enum, so time and
    // gain alternate: attack 20 ms and 0 %, then release 200 ms and 0 %.
    static const EffectDescription description {
        .info = { "Torvelle", "Torvelle", 157, 10, CPROCPlugIn::kFlagEditor, 2006, 106, "Dynamic" },
        .controllers = {
            Ranged({ .kind = Kind::TwoLinear, .name = "Attack time", .shortName = "Att", .unit = "ms", .middle = 20.0f,
                       .breakPosition = 40, .steps = 100 },
                CTorvelle::kAttackTime),
            LinearRow("Attack Gain", "Att", "%", CTorvelle::kShapeGain, 100),
            LogRow("Release Time", "Rel", "ms", CTorvelle::kReleaseTime, 119),
            LinearRow("Release Gain", "Rel", "%", CTorvelle::kShapeGain, 100),
            LinearRow("Threshold", "Thr.", "dB", CTorvelle::kThreshold, 100),
            LinearRow("Lookahead", "LA", "ms", CTorvelle::kLookahead, 100),
            Ranged({ .name = "Out Level", .shortName = "Out", .unit = "dB", .steps = 40, .plusSign = true },
                CTorvelle::kOutputLevel),
        },
        .preset = { 0.0f, 20.0f, 0.0f, 200.0f, 0.0f, -100.0f, 1.0f, 0.0f },
        .presetName = "Hard Attack",
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CTorvelleShell::Editor()
{
    using B = EditorRow::Builder;
    // The rows use ids 8 to 19. Slot 20 is kept for the graph that OnCreateEditor adds, hence 21
    // slots.
    static const EditorDescription editor {
        .width = 421,
        .height = 218,
        .slotCount = 21,
        .background = "fx_back_torvelle",
        .rows = {
            { .builder = B::TRSlider, .controller = kThreshold, .x = 21, .y = 15, .colour = 2, .id = 11 },
            { .builder = B::VSlider, .controller = kAttackGain, .x = 90, .y = 26, .colour = 2, .id = 16, .editId = 18,
                .length = 123 },
            { .builder = B::HSlider, .controller = kLookahead, .x = -3, .y = 186, .colour = 2, .id = 14,
                .editId = 17, .length = 120 },
            { .builder = B::RSlider, .controller = kAttackTime, .x = 137, .y = 121, .colour = 2, .id = 8,
                .editId = 15 },
            { .builder = B::RSlider, .controller = kReleaseTime, .x = 211, .y = 121, .colour = 2, .id = 12,
                .editId = 19 },
            { .builder = B::VSlider, .controller = kReleaseGain, .x = 306, .y = 26, .colour = 2, .id = 9,
                .editId = 10, .length = 123 },
            { .builder = B::TLSlider, .controller = kOutLevel, .x = 344, .y = 15, .colour = 2, .id = 13 },
        },
    };
    return editor;
}

CTorvelleShell::CTorvelleShell()
    : CGraphEffectShell(Description(), Editor())
    , m_path(new GPath)
{
}

// Defined here, where GPath is a complete type; the header only forward-declares it.
CTorvelleShell::~CTorvelleShell() = default;

long CTorvelleShell::SetUpKernel(CTorvelle& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate); }

void CTorvelleShell::ApplyControllers(CTorvelle& kernel, const float* v)
{
    // The kernel takes both times first and then both gains, whereas the controller numbers
    // alternate time and gain, so the values cannot be passed in numeric order.
    kernel.Coefficients(v[kAttackTime], v[kReleaseTime], v[kAttackGain], v[kReleaseGain], v[kThreshold], v[kLookahead],
        v[kOutLevel], m_fSampleRate);
    // The delay the kernel applies: the look-ahead at the clamped rate, inside its ring.
    SetProcessDelay(kernel.Lookahead());
    SetRegionGate(kernel.RegionGate());
}

void CTorvelleShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    GView::TInfo info;
    CREATE_INFO(info, kSlotGraph, 136, 21, 147, 86, true, true, true, true, false, false);
    auto* graph = new GFXGraphPolygon(background, info);
    if (!graph)
        throw GSysMemoryException();
    // The graph is reached through m_pGraph, so its place in the control table is left empty.
    m_ppControls[kSlotGraph] = nullptr;
    graph->SetImage(0, "fx_graph_torvelle");
    // The last two values come from the view's 147 by 86 pixels, giving 139 and 78, and must
    // change along with the size above.
    graph->SetGraphRect({ 4.0f, 4.0f, 147.0f - 8.0f, 86.0f - 8.0f });
    m_path->ResetAttributes();
    m_path->SetColor(GRGB { 255, 250, 154, 1 });
    m_path->SetWidth(3.0f);
    graph->AddDrawable(m_path.Get());
    m_pGraph = graph;
    m_bRedraw = true;
}

// Works in sketch coordinates with y growing downwards: 56 is the base line and 32 the sustain
// level. Only the release gain is read as a value; the other inputs are fader positions, so the
// sketch follows the knobs and not real milliseconds.
CTorvelleShell::EnvelopePoints CTorvelleShell::Envelope()
{
    float gain = 0.0f;
    CtrlGetValue(kReleaseGain, gain);
    const float pa = static_cast<float>(CtrlGetFaderPosition(kAttackGain));
    const float pt = static_cast<float>(CtrlGetFaderPosition(kAttackTime));
    const float pr = static_cast<float>(CtrlGetFaderPosition(kReleaseTime));
    const float nr = static_cast<float>(CtrlGetRange(kReleaseTime));
    long x6, y6, d;
    if (gain >= 0.0f) {
        // A positive release gain moves the release corner right and up. The gain enters twice, so
        // the shift grows with its square: at position 119 of 119, gain 100 gives a lift of 35 and
        // the corner (128, 12), while gain 50 gives 17 and then (101, 22).
        const long lift = static_cast<long>(pr * 0.3f * 0.01 * gain);
        x6 = static_cast<long>(static_cast<double>(lift) * 0.01 * gain + 93.0);
        y6 = 32 - static_cast<long>(0.2f * gain * pr / nr);
        d = 30;
    } else {
        // A negative gain lowers the corner by 0.24 per percent, so -50 gives y 44 and -100
        // reaches the base line at 56. What s adds to x it takes from d, which keeps the end of
        // the release at 123. At gain 0 both branches would give (93, 32) and d 30, so the sketch
        // does not jump there.
        const long s = static_cast<long>(-0.3f * (1.0f - pr / nr) * gain);
        x6 = 93 + s;
        d = 30 - s;
        y6 = static_cast<long>(32.0 + 0.01 * gain * 32.0 - 0.01 * gain * 56.0);
    }
    // Attack gain position 50 puts the peak at 56 - 24 = 32, level with the sustain; higher
    // positions overshoot it. Attack time position 100 ends at x 64, still left of the release
    // start at 93.
    return { { { 0, 56 }, { 14, 56 }, { 14, 56 - static_cast<long>(pa * 0.48f) },
        { 14 + static_cast<long>(pt * 0.5f), 32 }, { 93, 32 }, { x6, y6 }, { x6 + d, 56 }, { 200, 56 } } };
}

void CTorvelleShell::OnIdleTime()
{
    // Without an open editor the flag stays set, so the pending redraw waits for a graph.
    if (!m_bRedraw || !GetGraph())
        return;
    m_bRedraw = false;
    const EnvelopePoints points = Envelope();
    // The old outline has to go first, or the new corners would be appended to it.
    m_path->MakeEmpty();
    m_path->AddMoveTo(static_cast<float>(points[0].x), static_cast<float>(points[0].y));
    for (std::size_t i = 1; i < points.size(); ++i)
        m_path->AddLineTo(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
    m_pGraph->Redraw();
}
