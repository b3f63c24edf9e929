/*
 * Connects the gated reverb kernel to its controllers and draws the envelope they describe.
 * Controller values go to the kernel in ApplyControllers, which then reports the resulting delay
 * and region gate. The picture takes another path: OnSync only marks it as stale in the status
 * word, and the next OnIdleTime computes the corners, rebuilds the path and redraws the graph. The
 * path is created with the shell and refilled for each drawing, while the graph is created with
 * the editor.
 */
#include "Harnix/Reverb/Shells/CBrindelShell.h"

#include "Harnix/Reverb/ReverbRowHelpers.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GGradient.h"
#include "Strennic/Drawing/GPath.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"

namespace {

ControllerRow Log(const char* name, const char* shortName, ParameterRange range)
{
    return LogRow(name, shortName, "Hz", range, 119);
}

// The five envelope times share this range and unit, so Envelope() can add them up directly.
ControllerRow BrindelTimeRow(const char* name, const char* shortName)
{
    return LinearRow(name, shortName, "ms", CBrindel::kEnvelopeTime, 99);
}

} // namespace

const EffectDescription& CBrindelShell::Description()
{
    using Kind = ControllerRow::Kind;
    // Rows must stand in the order of the enum, kMix = 1 to kSpread = 13. The preset has 14
    // entries because it is indexed by slot and entry 0 belongs to no controller.
    static const EffectDescription description {
        .info = { "Brindel", "Brindel", 166, 10, CPROCPlugIn::kFlagEditor, 2023, 123, "Reverb" },
        .controllers = {
            LinearRow("Mix", "Mix", "%", CBrindel::kMix, 100),
            Ranged({ .kind = Kind::TwoLinear, .name = "Original delay", .shortName = "OrgDel", .unit = "ms",
                       .middle = 500.0f, .breakPosition = 50, .steps = 100 },
                CBrindel::kOriginalDelay),
            BrindelTimeRow("Predelay", "PreDel"),
            BrindelTimeRow("Attack", "Attack"),
            BrindelTimeRow("Decay", "Decay"),
            LinearRow("Sustain", "Sus", "%", CBrindel::kSustain, 100),
            BrindelTimeRow("Hold", "Hold"),
            BrindelTimeRow("Release", "Rel"),
            LinearRow("Density", "Densty", "%", CBrindel::kDensity, 100),
            Log("Crossover", "Xover", CBrindel::kCrossover),
            Ranged({ .kind = Kind::TwoLinear, .name = "Low Level", .shortName = "Lf-L.", .unit = "dB", .middle = -20.0f,
                       .breakPosition = 40, .steps = 104, .plusSign = true },
                CBrindel::kLowLevel),
            Log("High Cut", "HiCut", CBrindel::kHighCut),
            LinearRow("Spread", "Spread", "%", CBrindel::kSpread, 100),
        },
        .preset = { 0.0f, 50.0f, 0.0f, 0.0f, 10.0f, 10.0f, 100.0f, 10.0f, 20.0f, 50.0f, 500.0f, 0.0f, 5000.0f, 100.0f },
        .presetName = "Gated Reverb",
        .presetShortName = "Gated Reverb",
    };
    return description;
}

const EditorDescription& CBrindelShell::Editor()
{
    using B = EditorRow::Builder;
    // The six envelope controls form one row at y 163, 72 pixels apart, in the order in which the
    // envelope runs.
    auto knob = [](int controller, int x, int colour, int id, int editId) {
        return SliderRow(B::RSlider, controller, x, 163, colour, id, editId);
    };
    auto fader = [](int controller, int x, int y, int id, int editId) {
        return SliderRow(B::HSlider, controller, x, y, 2, id, editId, 131);
    };
    static const EditorDescription editor {
        .width = 679,
        .height = 259,
        .slotCount = 34,
        .background = "fx_back_brindel",
        .rows = {
            fader(kOriginalDelay, 12, 22, 16, 18),
            knob(kPredelay, 10, 2, 26, 11),
            knob(kAttack, 82, 3, 32, 12),
            knob(kDecay, 154, 1, 9, 29),
            knob(kSustain, 226, 2, 10, 31),
            knob(kHold, 298, 5, 23, 30),
            knob(kRelease, 370, 4, 8, 25),
            fader(kDensity, 452, 28, 14, 24),
            fader(kSpread, 452, 71, 13, 15),
            fader(kHighCut, 452, 121, 20, 22),
            fader(kCrossover, 452, 171, 17, 28),
            fader(kLowLevel, 452, 214, 27, 21),
            { .builder = B::TLSlider, .controller = kMix, .x = 601, .y = 57, .colour = 2, .id = 19 },
        },
    };
    return editor;
}

CBrindelShell::CBrindelShell()
    : CGraphEffectShell(Description(), Editor())
    , m_path(new GPath)
{
}

// Defined here, where GPath is a complete type; the header only forward-declares it, and
// destroying the GRP member is compiled with this destructor.
CBrindelShell::~CBrindelShell() = default;

long CBrindelShell::SetUpKernel(CBrindel& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate); }

void CBrindelShell::ApplyControllers(CBrindel& kernel, const float* v)
{
    // The first and third arguments are complementary shares of the mix: at Mix 30 the kernel gets
    // 70 and 30. Both results below are read after this call, so that they belong to the new
    // values.
    kernel.Coefficients(100.0f - v[kMix], v[kOriginalDelay], v[kMix], v[kPredelay], v[kAttack], v[kDecay], v[kSustain],
        v[kHold], v[kRelease], v[kDensity], v[kCrossover], v[kLowLevel], v[kHighCut], v[kSpread], m_fSampleRate);
    // The delay the kernel gives its dry path, at the rate it was limited to.
    SetProcessDelay(kernel.DryDelay());
    SetRegionGate(kernel.RegionGate());
}

void CBrindelShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    GView::TInfo info;
    CREATE_INFO(info, kSlotGraph, 9, 55, 434, 96, true, true, true, true, false, false);
    auto* graph = new GFXGraphPolygon(background, info);
    if (!graph)
        throw GSysMemoryException();
    // Slot 33 is the last of the 34 the editor description reserves, and no row uses it as an id.
    m_ppControls[kSlotGraph] = graph;
    graph->SetImage(0, "fx_graph_brindel");
    graph->SetGraphRect({ 4.0f, 4.0f, 434.0f - 8.0f, 96.0f - 8.0f });
    // The path outlives the editor, so on a second opening it still carries the settings of the
    // first; they are reset before being set again.
    m_path->ResetAttributes();
    m_path->SetColor(GRGB { 0xFF, 0xFA, 0x9A, 0x01 });
    m_path->SetWidth(3.0f);
    GRP<GGradient> gradient(new GGradient);
    gradient->SetFixedRect({ 0.0f, 0.0f, 434.0f, 96.0f });
    gradient->SetColor(0, GRGB { 0xFF, 0xC4, 0xFE, 0xE4 }, 0.0f);
    // The two stops differ only in their first component, 0xFF against 0x00.
    gradient->SetColor(1, GRGB { 0x00, 0xC4, 0xFE, 0xE4 }, 1.0f);
    gradient->SetStyle(1);
    m_path->SetGradient(gradient.Get());
    graph->AddDrawable(m_path.Get());
    m_pGraph = graph;
}

void CBrindelShell::OnSync(int controller, int)
{
    // A range test that relies on Predelay to Release being consecutive in the enum. Other
    // controllers do not change the outline. OnOpenEditor passes kPredelay to get the first
    // drawing through this same test.
    if (controller >= kPredelay && controller <= kRelease)
        SetStatusBits(kStatusRedraw);
}

CBrindelShell::EnvelopePoints CBrindelShell::Envelope()
{
    // The zeros are what counts if a call leaves its variable unwritten.
    float p = 0.0f, a = 0.0f, d = 0.0f, s = 0.0f, h = 0.0f, r = 0.0f;
    CtrlGetValue(kPredelay, p);
    CtrlGetValue(kAttack, a);
    CtrlGetValue(kDecay, d);
    CtrlGetValue(kSustain, s);
    CtrlGetValue(kHold, h);
    CtrlGetValue(kRelease, r);
    const long height = (m_pGraph ? m_pGraph->GetFrame().Height() : 96) - 8;
    // Sustain is a level, not a time, and so takes no part in the total.
    const float total = p + a + d + h + r;
    // The controllers' minimums keep the total above 0; a host that sends less draws nothing wider.
    const float scale = total > 0.0f ? 400.0f / total : 0.0f;
    // Each corner adds its own truncated width to the one before, so the corners stay in order and
    // the end can fall a few pixels short of 400 but not beyond it. Times of 0, 10, 10, 10 and 20
    // ms total 50, the scale is 8, and the corners lie at 0, 80, 160, 240 and 400.
    const auto xP = static_cast<long>(p * scale);
    const auto xA = xP + static_cast<long>(a * scale);
    const auto xD = xA + static_cast<long>(d * scale);
    const auto xH = xD + static_cast<long>(h * scale);
    const auto xR = xH + static_cast<long>(r * scale);
    // Y grows downwards: full sustain lies at 10, level with the attack's peak, and none at the
    // base line. With a height of 88, 50 % gives 78 * 0.5 + 10 = 49.
    const auto yS = static_cast<long>(static_cast<float>(height - 10) * (1.0f - s * 0.01f)) + 10;
    // The first and last corners lie at y 100, below the 96-pixel graph, which keeps the closing
    // edge of the outline out of the picture.
    return { { { xP, 100 }, { xP, height }, { xA, 10 }, { xD, yS }, { xH, yS }, { xR, height }, { xR, 100 } } };
}

void CBrindelShell::OnIdleTime()
{
    if (!(GetStatus() & kStatusRedraw))
        return;
    // Cleared before the graph is looked up, so a request made without an editor is dropped;
    // opening the editor makes a new one. Several changes between two idle calls cost one redraw.
    ClearStatusBits(kStatusRedraw);
    if (!GetGraph())
        return;
    const EnvelopePoints points = Envelope();
    // The same path object is reused, so without this the new outline would be added to the old
    // one.
    m_path->MakeEmpty();
    m_path->AddMoveTo(static_cast<float>(points[0].x), static_cast<float>(points[0].y));
    for (std::size_t i = 1; i < points.size(); ++i)
        m_path->AddLineTo(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
    m_path->AddClose();
    m_pGraph->Redraw();
}
