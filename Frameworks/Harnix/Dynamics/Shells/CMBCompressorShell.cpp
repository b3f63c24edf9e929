/*
 * Runs a compressor and expander of two to four bands behind 47 controllers and draws its curves,
 * meters and band controls. Controllers and kernel put band 1, the highest, first, while the
 * editor puts the lowest band in use first, so position p of n stands for band n - p. One set of
 * controls serves whichever band is selected: ChangeBand binds the graph and buttons, then
 * ChangeBandSelection binds the rest. Redrawing is left as bits in m_lPending for OnIdleTime to
 * carry out. ControlChange keeps the crossovers in order, with or without an editor.
 */
#include "Harnix/Dynamics/Shells/CMBCompressorShell.h"

#include "Harnix/Controllers/CCTRLController.h"
#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorViews.h"
#include "Strennic/Controls/GEdit.h"
#include "Strennic/Controls/GFXSliderLinear.h"
#include "Strennic/Controls/GFXSliderLinear2.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GClip.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Drawing/GGradient.h"
#include "Strennic/Drawing/GPolygon.h"
#include "Strennic/Graphs/GFXGraphMB.h"
#include "Strennic/Graphs/GFXGraphPolygon.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using editorviews::Info;
using editorviews::Made;

using P = GGeoPoint<float>;

// Band colours from the lowest band in use: green, blue, pink, violet.
const GRGB kBandColours[4] = { GFxGreen, GFxBlue, GFxPink, GFxViolet };
// Same order as kBandColours, and both are indexed by editor position: the lowest band in use is
// green however many bands there are.
const long kBandHues[4] = { GFxHueGreen, GFxHueBlue, GFxHuePink, GFxHueViolet };

// Make-up has no column in m_lControllerNumbers, so its numbers stand here. Band n has 3 + 11 * (n
// - 1) + 7, which is 32 for band 3.
constexpr int kMakeUpByRow[4] = { 10, 21, 32, 43 }; // band 1 first

// The 44 band controllers repeat with the band digit appended to both names; the texts
// live as long as the process, since a controller keeps a pointer to its long name.
std::vector<ControllerRow> Controllers()
{
    using Kind = ControllerRow::Kind;
    // Two names for each of 44 controllers. The array never grows, so its strings stay in place
    // and the c_str pointers taken below remain valid; a growing vector could move short strings
    // and break them.
    static std::array<std::string, 88> names;
    // Position in this list is the controller number, counted from 1: Bands is 1, Lookahead 2, the
    // bands take 3 to 46 and Master Gain 47. Inserting a row shifts the later numbers, which
    // tables and editor rows here spell out as literals.
    std::vector<ControllerRow> rows {
        LinearRow("Bands", "Bands", "", CMBCompressor::kBandsRange, 2),
        LinearRow("Lookahead", "Lookad", "ms", CMBCompressor::kLookaheadRange, 100),
    };
    // The order of these eleven rows is the k used by Controller(n, k), by kIndex in
    // ApplyControllers and by the remainder in OnSync, so a change here has to be made there too.
    const ControllerRow band[11] = {
        Ranged({ .kind = Kind::Log,
                   .name = "Xover Frequency ",
                   .shortName = "Xover",
                   .unit = "Hz",
                   .steps = 119,
                   .last = -2 },
            CMBCompressor::kCrossoverRange),
        LinearRow("Det. Attack time ", "DtAtt", "ms", CMBCompressor::kAttackRange, 100),
        LinearRow("Reduction ", "Red ", "dB", CMBCompressor::kReductionRange, 100),
        LinearRow("Exp. Threshold ", "ExThs", "dB", CMBCompressor::kThresholdRange, 100),
        Ranged({ .kind = Kind::Poly,
                   .name = "Exp. Ratio ",
                   .shortName = "EpRat",
                   .exponent = 4.0f,
                   .steps = 100,
                   .format = "%2.2f",
                   .last = 3,
                   .weight = 0.05f },
            CMBCompressor::kExpanderRatioRange),
        LinearRow("Comp. Threshold ", "CpThr", "dB", CMBCompressor::kThresholdRange, 100),
        Ranged({ .kind = Kind::TwoLinear,
                   .name = "Comp. Ratio ",
                   .shortName = "CpRat",
                   .middle = 3.0f,
                   .breakPosition = 45,
                   .steps = 85 },
            CMBCompressor::kCompressorRatioRange),
        LinearRow("Make Up ", "MakUp", "dB", CMBCompressor::kMakeUpRange, 40),
        Ranged({ .kind = Kind::TwoLinear,
                   .name = "Attack ",
                   .shortName = "Att",
                   .unit = "ms",
                   .middle = 20.0f,
                   .breakPosition = 40,
                   .steps = 100 },
            CMBCompressor::kAttackRange),
        Ranged({ .kind = Kind::Log, .name = "Release ", .shortName = "Rel", .unit = "ms", .steps = 119, .last = -2 },
            CMBCompressor::kReleaseRange),
        { .kind = Kind::Menu, .name = "Band ", .shortName = "Band", .entries = { { "OFF" }, { "ON" } } },
    };
    for (int n = 1; n <= 4; ++n)
        for (int k = 0; k < 11; ++k) {
            // Works on a copy, because the template row is used again for the next band. Long
            // names take the even places and short ones the odd: band 2's crossover uses 22 and
            // 23, and band 4's last row fills 86 and 87.
            ControllerRow row = band[k];
            std::string& name = names[static_cast<std::size_t>(2 * (11 * (n - 1) + k))];
            std::string& shortName = names[static_cast<std::size_t>(2 * (11 * (n - 1) + k) + 1)];
            name = std::string(row.name) + std::to_string(n);
            shortName = std::string(row.shortName) + std::to_string(n);
            row.name = name.c_str();
            row.shortName = shortName.c_str();
            rows.push_back(row);
        }
    rows.push_back(Ranged({ .name = "Master Gain", .shortName = "Master", .steps = 100, .format = "%.1f" },
        CMBCompressor::kOutputGainRange));
    return rows;
}

// Index 0 is a leading entry, so that each value sits at its controller's number: 3 + 4 * 11 + 1
// gives 48 entries, 0 to 47. The crossovers descend from band 1 to band 4, as ControlChange
// requires.
std::vector<float> Preset()
{
    std::vector<float> values { 0.0f, 4.0f, 5.0f };
    const float crossovers[4] = { 10000.0f, 1000.0f, 100.0f, 50.0f };
    const float attacks[4] = { 0.0f, 0.0f, 10.0f, 30.0f };
    for (int n = 0; n < 4; ++n)
        values.insert(
            values.end(), { crossovers[n], 200.0f, 0.0f, -50.0f, 3.0f, -20.0f, 1.0f, 0.0f, attacks[n], 100.0f, 1.0f });
    values.push_back(0.0f);
    return values;
}

// Pairs each band's expander threshold with its compressor threshold: 6 with 8 for band 1, 17 with
// 19 for band 2, and so on in steps of 11.
std::vector<std::pair<int, int>> ThresholdLinks()
{
    std::vector<std::pair<int, int>> links;
    for (int n = 1; n <= 4; ++n)
        links.emplace_back(CMBCompressorShell::Controller(n, CMBCompressorShell::kExpanderThreshold),
            CMBCompressorShell::Controller(n, CMBCompressorShell::kCompressorThreshold));
    return links;
}

} // namespace

// Height in pixels on a scale made of straight pieces, steepest between -3 and 0 dB. For example,
// -20 dB falls in the second piece and gives 2.2 * -20 + 111 = 67, and 0 dB gives 143. From 30 dB
// up the result is top.
float CMBCompressorShell::MeterHeight(float d, float top)
{
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // gives an empty bar instead of falling through to top.
    if (!(d >= -60.0f))
        return 0.0f;
    if (d < -40.0f)
        return 1.2f * d + 72.0f;
    if (d < -15.0f)
        return 2.2f * d + 111.0f;
    if (d < -3.0f)
        return 3.66666f * d + 133.0f;
    if (d < 0.0f)
        return 7.33333f * d + 143.0f;
    if (d < 6.0f)
        return 3.66666f * d + 143.0f;
    if (d < 12.0f)
        return 1.83333f * d + 154.0f;
    if (d < 30.0f)
        return 0.611f * d + 168.667f;
    return top;
}

// One row per band, band 1 first. The columns are detector attack, reduction, expander threshold,
// expander ratio, compressor threshold, compressor ratio, attack and release; crossover, make-up
// and the on switch are left out, which explains the gap between 9 and 11.
const int CMBCompressorShell::m_lControllerNumbers[4][8] = {
    { 4, 5, 6, 7, 8, 9, 11, 12 },
    { 15, 16, 17, 18, 19, 20, 22, 23 },
    { 26, 27, 28, 29, 30, 31, 33, 34 },
    { 37, 38, 39, 40, 41, 42, 44, 45 },
};

// Being static, the table is built on the first call and shared by every instance. Controllers
// therefore runs once from here; another run would assign again to the strings that existing rows
// point into.
const EffectDescription& CMBCompressorShell::Description()
{
    static const EffectDescription description {
        .info = { "Solvetta", "Solvett", 194, 10, 0x20020, 0, 0, "Dynamic" },
        .controllers = Controllers(),
        .preset = Preset(),
        .presetName = "Smooth",
        .presetShortName = "Smooth",
        .maxKeyInputs = 2,
        .partners = ThresholdLinks(),
        .outputCeiling = true,
    };
    return description;
}

// Literal controller numbers follow 3 + 11 * (band - 1) + k, so 37 is band 4's detector attack.
// Slots 23 and 24 have no row because OnCreateEditor builds those sliders itself.
const EditorDescription& CMBCompressorShell::Editor()
{
    using B = EditorRow::Builder;
    // The per-band controls and the band buttons as they stand once the editor is open with the
    // preset's four bands: on the lowest band, buttons lowest band first. Opening the editor and
    // every band count or band selection rebind them (ChangeBand, ChangeBandSelection).
    static const EditorDescription editor {
        .width = 652,
        .height = 314,
        .slotCount = 35,
        .background = "fx_back_solvetta",
        .rows = {
            { .builder = B::R2Slider, .controller = 37, .x = 8, .y = 223, .colour = 1, .id = 18, .editId = 8,
                .dx = 7, .dy = 65 },
            { .builder = B::R2Slider, .controller = 44, .x = 71, .y = 223, .colour = 1, .id = 19, .editId = 9,
                .dx = 7, .dy = 65 },
            { .builder = B::R2Slider, .controller = 45, .x = 134, .y = 223, .colour = 1, .id = 20, .editId = 10,
                .dx = 7, .dy = 65 },
            { .builder = B::VSlider, .controller = 42, .x = 210, .y = 47, .colour = 1, .id = 21, .length = 123 },
            { .builder = B::VSlider, .controller = 40, .x = 242, .y = 47, .colour = 1, .id = 22, .length = 123 },
            { .builder = B::Edit, .controller = 40, .x = 214, .y = 175, .colour = 1, .id = 12, .length = 48 },
            { .builder = B::Edit, .controller = 42, .x = 214, .y = 31, .colour = 1, .id = 11, .length = 48 },
            { .builder = B::Edit, .controller = 41, .x = 415, .y = 237, .colour = 1, .id = 13, .length = 48 },
            { .builder = B::Edit, .controller = 39, .x = 415, .y = 258, .colour = 1, .id = 14, .length = 48 },
            { .builder = B::Edit, .controller = 38, .x = 415, .y = 279, .colour = 1, .id = 15, .length = 48 },
            { .builder = B::PopupMenu, .controller = kBands, .x = 582, .y = 227, .id = 16,
                .popup = { .width = 55, .height = 12, .menuWidth = 55, .menuHeight = 12, .textColour = GetFxColor(1),
                    .fontSize = 10.0f, .offsetX = 3, .offsetY = 12 } },
            { .builder = B::Edit, .controller = kLookahead, .x = 582, .y = 270, .colour = 1, .id = 17, .length = 55,
                .alignment = 4 },
            { .builder = B::Button, .controller = 46, .x = 496, .y = 214, .id = 26, .image = "fx_button_05" },
            { .builder = B::Button, .controller = 35, .x = 511, .y = 214, .id = 27, .image = "fx_button_05" },
            { .builder = B::Button, .controller = 24, .x = 526, .y = 214, .id = 28, .image = "fx_button_05" },
            { .builder = B::Button, .controller = 13, .x = 541, .y = 214, .id = 29, .image = "fx_button_05" },
            { .builder = B::Button, .x = 485, .y = 233, .id = 30, .image = "fx_button_01" },
            { .builder = B::Button, .x = 485, .y = 257, .id = 31, .image = "fx_button_01" },
            // Position 1: the band meters start by showing output levels.
            { .builder = B::RadioGroup, .id = kSlotMeterMode, .members = { 30, 31 }, .position = 1 },
            { .builder = B::TLSlider, .controller = kMasterGain, .x = 575, .y = 47, .colour = 1, .id = 25 },
        },
    };
    return editor;
}

CMBCompressorShell::CMBCompressorShell()
    : CGraphEffectShell(Description(), Editor())
{
    // The polygons are made with the shell, not with the editor, so OnCreateEditor and CalcPolygon
    // can use them without a null check.
    for (auto& polygon : m_polygons)
        polygon = GRP<GPolygon>(new GPolygon);
}

CMBCompressorShell::~CMBCompressorShell() = default;

// The result handed back is that of Setup; the key input is set whatever Setup returned.
long CMBCompressorShell::SetUpKernel(CMBCompressor& kernel)
{
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs, GetMaxProcessSize(), m_fSampleRate);
    kernel.SetKeyInput(2);
    return result;
}

void CMBCompressorShell::ApplyControllers(CMBCompressor& kernel, const float* v)
{
    // Translates the shell's order k into the kernel's parameter positions. Entries must stay in
    // the order of the eleven band rows in Controllers.
    static constexpr int kIndex[11] = { CMBCompressor::kCrossover, CMBCompressor::kDetectorAttack,
        CMBCompressor::kReduction, CMBCompressor::kExpanderThreshold, CMBCompressor::kExpanderRatio,
        CMBCompressor::kCompressorThreshold, CMBCompressor::kCompressorRatio, CMBCompressor::kMakeUp,
        CMBCompressor::kGainAttack, CMBCompressor::kGainRelease, CMBCompressor::kBandOn };
    // CMBCompressor::kBands is the loop's number of bands, whereas plain kBands below is the
    // controller that holds how many are in use. Parameters are indexed from 0 and Controller
    // counts bands from 1, hence n + 1.
    for (int n = 0; n < CMBCompressor::kBands; ++n)
        for (int k = 0; k < 11; ++k)
            m_parameters[n].values[kIndex[k]] = v[Controller(n + 1, k)];
    kernel.Coefficients(v[kBands], v[kLookahead], v[kMasterGain], m_parameters, m_fSampleRate);
    // The delay the kernel applies: the look-ahead at the clamped rate, inside its ring.
    SetProcessDelay(kernel.Lookahead());
}

// The result starts at 0, so that is what callers get if CtrlGetValue writes nothing.
float CMBCompressorShell::Value(int controller)
{
    float value = 0.0f;
    CtrlGetValue(controller, value);
    return value;
}

void CMBCompressorShell::ControlChange(long index)
{
    // Keeps the crossovers in descending order; each correction reports its own change
    // and so carries on down or up the chain.
    const int xover[4] = { Controller(1, kXover), Controller(2, kXover), Controller(3, kXover), Controller(4, kXover) };
    auto x = [&](int i) { return Value(xover[i]); };
    auto set = [&](int i, float value) {
        if (CCTRLController* c = GetController(xover[i]))
            c->SetValue(value, 1);
    };
    for (int i = 0; i < 4; ++i) {
        if (index != xover[i])
            continue;
        // With crossovers at 10000, 1000, 100 and 50, pulling the first down to 80 sets the second
        // to 80; that change comes back here and sets the third to 80, and the chain stops because
        // 50 is already lower.
        if (i < 3 && x(i + 1) > x(i))
            set(i + 1, x(i));
        // The comparison is strict in both directions, so a neighbour that has just been made
        // equal does not push back and the calls come to an end.
        if (i > 0 && x(i - 1) < x(i))
            set(i - 1, x(i));
    }
}

void CMBCompressorShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    // OnIdleTime passes over null meters, so none left from an earlier editor is touched while the
    // new ones are being made.
    for (auto*& meter : m_pMeters)
        meter = nullptr;
    // The first four bars are the band positions, lowest band first, and the white one after them
    // is the master level that OnIdleTime writes to index 4.
    for (int i = 0; i < kMeters; ++i) {
        auto* meter = Made(new GLevelMeter(background, Info(0, 498 + 15 * i, 23, 10, 187, false), 187));
        GRP<GGradient> gradient(new GGradient);
        gradient->SetFixedRect({ 0.0f, 0.0f, 10.0f, 187.0f });
        gradient->SetColor(0, i < 4 ? kBandColours[i] : GWhite, 0.0f);
        gradient->SetColor(1, GRGB { 255, 4, 4, 14 }, 1.0f);
        gradient->SetStyle(1);
        gradient->SetColorStyle(0);
        gradient->SetInterpolationStyle(0);
        meter->SetGradient(gradient.Get());
        meter->SetMode(GMode(2, 15, 196));
        // Bar values run from the top, so 188 is an empty bar: it is what DBtoPixel gives at -60
        // dB and below.
        meter->SetValue(188, false);
        meter->ClearControlFlags();
        m_pMeters[i] = meter;
    }

    auto* bands = Made(new GFXGraphMB(background, Info(kSlotBandGraph, 5, 14, 193, 191)));
    bands->SetImage(0, "fx_graph_solvetta_01");
    bands->SetGraphRect({ 4.0f, 4.0f, 193.0f - 4.0f, 191.0f - 28.0f });
    bands->AddListener(this);
    m_ppControls[kSlotBandGraph] = bands;
    m_pBandGraph = bands;

    auto* curves = Made(new GFXGraphPolygon(background, Info(kSlotCurveGraph, 274, 14, 193, 191, false)));
    curves->SetImage(0, "fx_graph_solvetta_02");
    curves->SetGraphRect({ 4.0f, 4.0f, 193.0f - 8.0f, 191.0f - 8.0f });
    // Until the first recomputation each polygon is a placeholder: the outside corners and the centre.
    const std::vector<P> placeholder { { -20.0f, 199.0f }, { -20.0f, -20.0f }, { 96.5f, 95.5f }, { 213.0f, -20.0f },
        { 213.0f, 199.0f }, { 96.5f, 95.5f }, { -20.0f, 199.0f }, { 96.5f, 95.5f }, { -20.0f, 199.0f } };
    // These polygons outlive an editor and may still hold its curves, so they are emptied before
    // the placeholder goes in.
    for (auto& polygon : m_polygons) {
        polygon->MakeEmpty();
        polygon->FromPointArray(placeholder);
        curves->AddDrawable(polygon.Get());
    }
    m_ppControls[kSlotCurveGraph] = curves;
    m_pCurveGraph = curves;

    // The threshold pair: compressor threshold on the upper thumb, expander threshold on the lower.
    auto* pair = Made(new GFXSliderLinear2(background, Info(23, 271, 231, 144, 42)));
    pair->SetGeometrie({ 12.0f, 13.0f }, { 132.0f, 13.0f }, { 11.5f, 12.0f }, 0);
    pair->SetGeometrie({ 12.0f, 34.0f }, { 132.0f, 34.0f }, { 11.5f, 16.0f }, 1);
    pair->SetImage(0, "fx_thumb_03_00");
    pair->SetImage(1, "fx_thumb_04_00");
    // The toolkit's track slots: 2 for the first thumb, 5 for the second.
    pair->SetImage(2, "fx_horiz_01_00");
    pair->SetImage(5, "fx_horiz_02_00");
    // Band 4's thresholds, 41 on key 0 and 39 on key 1, are just a starting point;
    // ChangeBandSelection binds the pair to the selected band.
    GConnect(this, pair, this, Controller(4, kCompressorThreshold), 0);
    GConnect(this, pair, nullptr, Controller(4, kExpanderThreshold), 1);
    pair->SetColor(GFxHueBlue, 0);
    m_ppControls[23] = pair;

    auto* reduction = Made(new GFXSliderLinear(background, Info(24, 271, 273, 144, 25)));
    reduction->SetGeometrie({ 12.0f, 12.0f }, { 132.0f, 12.0f }, { 11.5f, 11.5f }, 0);
    reduction->SetImage(0, "fx_thumb_02_00");
    reduction->SetImage(2, "fx_horiz_01_00");
    GConnect(this, reduction, this, Controller(4, kReduction), 0);
    reduction->SetColor(GFxHueBlue, 0);
    m_ppControls[24] = reduction;

    m_lSelectedBand = 0;
    // Drops requests left from an earlier editor; OnOpenEditor raises the ones this editor needs.
    m_lPending = 0;
}

// The first call binds everything to the current number of bands and selects the lowest.
// Controller 5 is band 1's reduction, which requests the curves. The idle call then does the
// waiting work at once, so the placeholders give way to real curves.
void CMBCompressorShell::OnOpenEditor()
{
    OnSync(kBands, 0);
    OnSync(5, 0);
    OnIdleTime();
}

void CMBCompressorShell::OnSync(int controller, int control)
{
    if (controller == kBands) {
        ChangeBand(static_cast<int>(CtrlGetFaderPosition(kBands)));
        return;
    }
    // Reduction, expander threshold and ratio, compressor threshold and ratio, make-up.
    if (controller >= 3 && controller <= 46) {
        // The remainder is the same k for every band: 41 gives 38 % 11 = 5, the compressor
        // threshold, and asks for new curves; 36 gives 0, a crossover, and does not.
        const int k = (controller - 3) % 11;
        if (k >= kReduction && k <= kMakeUp)
            m_lPending |= kRecomputeCurves;
        return;
    }
    if (controller == 0 && control == static_cast<int>(kSlotBandGraph)) {
        const long handle = GetLastMessage().id;
        // Handles from kCrossoverKey up are crossovers and select nothing. Skipping the band
        // already selected saves binding all its controls again on each message from the same
        // handle.
        if (handle >= 0 && handle < GFXGraphMB::kCrossoverKey && handle != m_lSelectedBand)
            ChangeBandSelection(static_cast<int>(handle));
    }
}

// Positions 0 to 2 mean two to four bands; other positions, or a missing graph, change nothing.
void CMBCompressorShell::ChangeBand(int position)
{
    if (position < 0 || position > 2 || !GetBandGraph())
        return;
    const int n = position + 2;
    GFXGraphMB* graph = m_pBandGraph;
    graph->ResetValues();
    // Graph handle k counts from the lowest band while controllers count from the highest. With
    // three bands, handle 0 gets band 3's make-up, controller 32, and handle 2 gets band 1's,
    // controller 10.
    for (int k = 0; k < n; ++k)
        GConnect(this, graph, nullptr, Controller(n - k, kMakeUp), k);
    // There is one crossover fewer than bands, and each belongs to the band above it. With three
    // bands, key 0 gets band 2's crossover, controller 14, and key 1 gets band 1's, controller 3.
    for (int k = 0; k + 1 < n; ++k)
        GConnect(this, graph, nullptr, Controller(n - 1 - k, kXover), GFXGraphMB::kCrossoverKey + k);
    graph->SetBandCount(n);

    for (int i = 0; i < 4; ++i) {
        GControl* button = GetControl(kSlotBandButton + static_cast<unsigned long>(i));
        if (!button)
            continue;
        button->SetControlPos(0);
        if (i < n) {
            GConnect(this, button, nullptr, Controller(n - i, kBandOn), 0);
            button->SetEnabled(true);
            button->SetControlPos(1);
        } else {
            // A button beyond the bands in use gives up its controller as well, so it no longer
            // stands for a band it was bound to before.
            button->SetControlPtr(nullptr, 0);
            button->SetEnabled(false);
        }
    }
    // Comes last because it runs GInitialize over the slots, which has to find the graph and
    // buttons bound to their new controllers.
    ChangeBandSelection(0);
}

void CMBCompressorShell::ChangeBandSelection(int band)
{
    if (band < 0 || band > 3 || !GetRootView())
        return;
    m_lSelectedBand = band;
    const int n = static_cast<int>(CtrlGetFaderPosition(kBands)) + 2;
    // With three bands, position 0 is row 2, the controllers of band 3. The clamp covers a
    // position above the number in use: position 3 of two bands gives -2 and is held at row 0.
    const int row = std::clamp(n - 1 - band, 0, 3);
    const int* c = m_lControllerNumbers[row];
    // Most values are bound twice, to an edit and to a slider, so both must change together. Slot
    // 23 is one control with two thumbs: key 0 takes the compressor threshold and key 1 the
    // expander threshold.
    const struct {
        unsigned long slot;
        int column;
        long key;
    } bindings[] = { { 8, 0, 0 }, { 18, 0, 0 }, { 9, 6, 0 }, { 19, 6, 0 }, { 10, 7, 0 }, { 20, 7, 0 }, { 11, 5, 0 },
        { 21, 5, 0 }, { 12, 3, 0 }, { 22, 3, 0 }, { 13, 4, 0 }, { 14, 2, 0 }, { 15, 1, 0 }, { 24, 1, 0 }, { 23, 4, 0 },
        { 23, 2, 1 } };
    for (const auto& b : bindings)
        if (GControl* control = GetControl(b.slot))
            GConnect(this, control, nullptr, c[b.column], b.key);
    if (m_pBandGraph)
        m_pBandGraph->SetCurrentBand(band);
    // Every control shows its controllers' ranges, positions and texts.
    GInitialize(this, m_ppControls, m_ulSlots);
    // Curves and colours depend on the selection, but the work waits for OnIdleTime, so several
    // changes between two idle calls cost one redraw.
    m_lPending |= kRedrawBandGraph | kRecomputeCurves | kRecolour;
}

void CMBCompressorShell::Recolour()
{
    // The mask keeps the index inside the four-entry colour tables.
    const int band = static_cast<int>(m_lSelectedBand & 3);
    for (unsigned long slot = 8; slot <= 15; ++slot)
        if (auto* edit = dynamic_cast<GEdit*>(GetControl(slot))) {
            edit->SetTextColor(kBandColours[band]);
            edit->Redraw();
        }
    for (unsigned long slot : { 18ul, 19ul, 20ul, 21ul, 22ul, 23ul, 24ul })
        if (GControl* control = GetControl(slot)) {
            control->SetColor(kBandHues[band], 0);
            control->Redraw();
        }
}

void CMBCompressorShell::CalcPolygon(int band)
{
    // The controller's value is the number of bands itself, 2 to 4, unlike its fader position,
    // which needs 2 added.
    const int n = static_cast<int>(Value(kBands));
    if (band < 0 || band > 3 || band >= n || !GetCurveGraph())
        return;
    const float W = static_cast<float>(static_cast<long>(m_pCurveGraph->GetFrame().Width()));
    const float H = static_cast<float>(static_cast<long>(m_pCurveGraph->GetFrame().Height()));
    const float sx = W / 100.0f;
    const float sy = H / 100.0f;
    // The view spans 100 dB each way, with 0 dB 14 pixels from the right edge and 16 from the top.
    // For a width of 193, -100 dB lands at -14 and 0 dB at 179.
    auto X = [&](float v) { return (W - 14.0f) + sx * v; };
    auto Y = [&](float v) { return 16.0f - sy * v; };

    const int row = n - 1 - band;
    const int* c = m_lControllerNumbers[row];
    // The kernel holds the floor at −20 dB and the expander ratio at 10: the curve shows what is heard.
    const float Rd = std::max(Value(c[1]), -20.0f);
    float Te = Value(c[2]);
    const float Re = std::min(Value(c[3]), 10.0f);
    const float Tc = Value(c[4]);
    const float Rc = Value(c[5]);
    const float M = Value(kMakeUpByRow[row]);
    // Keeps the part of slope 1 between the thresholds from running backwards.
    if (Te > Tc)
        Te = Tc;

    // K is the offset of the slope-1 part, E that of the expander part, and xf the input where the
    // expander meets the floor. With Tc -20, Rc 2, Te -50, Re 3, Rd -20 and M 0, K is 10, E is
    // 110, xf is -65 and yf is -85, which is xf plus the floor.
    const float K = Tc * (1.0f / Rc - 1.0f);
    const float E = K + Te * (1.0f - Re);
    const float xf = (E - Rd) / (1.0f - Re);
    const float yf = Re * xf + E + M;
    const float ye = Te + K + M;
    const float yc = Tc / Rc + M;

    // The outline starts and ends at the same point and runs outside the view at the left, right
    // and bottom, so the area under the curve can be filled without those edges showing.
    const std::vector<P> points { { -20.0f, H + 8.0f }, { X(-100.0f), Y(Rd - 100.0f + M) }, { X(xf), Y(yf) },
        { X(Te), Y(ye) }, { X(Tc), Y(yc) }, { X(0.0f), Y(M) }, { W + 8.0f, -5.0f - sy * M }, { W + 8.0f, H + 8.0f },
        { -20.0f, H + 8.0f } };
    m_polygons[band]->FromPointArray(Clip(points, { -20.0f, -20.0f, W + 40.0f, H + 40.0f }));
    // The band graph takes the same corners as fractions of the 100 dB span: -20 dB becomes 0.8.
    if (m_pBandGraph)
        m_pBandGraph->SetRatio(band, 1.0f + 0.01f * xf, 1.0f + 0.01f * Te, 1.0f + 0.01f * Tc, 1.0f + 0.01f * yf,
            1.0f + 0.01f * ye, 1.0f + 0.01f * yc);
    // When called through OnIdleTime, this is set after that method has tested the bit, so the
    // band graph is redrawn at the next idle call.
    m_lPending |= kRedrawBandGraph;
}

void CMBCompressorShell::CalcGraph()
{
    if (!GetCurveGraph() || !GetBandGraph())
        return;
    // Drawables stack in the order they are added, so the list is emptied and rebuilt whenever the
    // selection or a curve changes. This also drops bands no longer in use.
    m_pCurveGraph->RemoveAllDrawables();
    const long n = m_pBandGraph->GetBandCount();
    const long s = m_pBandGraph->GetCurrentBand();
    auto add = [&](long i, float width, const GRGB& outline, long opacity) {
        CalcPolygon(static_cast<int>(i));
        GPolygon& polygon = *m_polygons[i];
        polygon.ResetAttributes();
        polygon.SetWidth(width);
        polygon.SetColor(outline);
        polygon.SetFillColor(kBandColours[i]);
        polygon.SetFillMode(GMode(2, 15, opacity));
        m_pCurveGraph->AddDrawable(&polygon);
    };
    for (long i = 0; i < n && i < 4; ++i)
        if (i != s)
            add(i, 1.5f, kBandColours[i], 64);
    // The selected band last, so it lies on top.
    if (s >= 0 && s < n && s < 4)
        add(s, 2.0f, GWhite, 128);
    m_pCurveGraph->Redraw();
}

// Turns height into a value counted from the top: 0 dB gives 188 - 143 = 45, and 30 dB or more
// gives 1.
float CMBCompressorShell::DBtoPixel(float dB) { return 188.0f - MeterHeight(dB, 187.0f); }

void CMBCompressorShell::OnIdleTime()
{
    if (!GetRootView())
        return;
    const long n = static_cast<long>(Value(kBands));
    if (CMBCompressor* kernel = GetKernel()) {
        GControl* mode = GetControl(kSlotMeterMode);
        // Position 0 of the radio group shows gain reduction and position 1 output level. Without
        // the control, output level is shown.
        const bool gain = mode && mode->GetControlPos(0) == 0;
        for (long i = 0; i < 4; ++i) {
            GLevelMeter* meter = m_pMeters[i];
            if (!meter)
                continue;
            // A band that is not in use shows an empty bar.
            if (i >= n) {
                meter->SetValue(188, true);
                continue;
            }
            // The kernel indexes from the highest band, the bars from the lowest: with three
            // bands, bar 0 reads index 2.
            const float dB = gain ? kernel->GetGainReduction(n - 1 - i) : kernel->GetOutputLevel(n - 1 - i);
            meter->SetValue(static_cast<long>(DBtoPixel(dB)), true);
        }
        if (GLevelMeter* master = m_pMeters[4])
            master->SetValue(static_cast<long>(DBtoPixel(kernel->GetMasterLevel())), true);
    }
    // Each bit is cleared before its work is done, so a request raised during that work is kept
    // for the next call instead of being wiped out.
    if (m_lPending & kRedrawBandGraph) {
        m_lPending &= ~kRedrawBandGraph;
        if (m_pBandGraph)
            m_pBandGraph->Redraw();
    }
    if (m_lPending & kRecomputeCurves) {
        m_lPending &= ~kRecomputeCurves;
        CalcGraph();
    }
    if (m_lPending & kRecolour) {
        m_lPending &= ~kRecolour;
        Recolour();
    }
}
