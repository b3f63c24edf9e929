/*
 * Connects a two-band effect kernel to its controllers and draws the bands in an editor graph.
 * Changes reach the graph in two stages: OnSync only sets a redraw bit in the status word, and
 * OnIdleTime later serves one bit per call, reading the current controller values itself. The
 * graph is not kept in a member but looked up by its slot each time. Curve index 0 stands for the
 * high band and 1 for the low band.
 */
#include "Harnix/Special/Shells/CGrumbelShell.h"

#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXGraphGrumbel.h"
#include "Strennic/Views/GBaseView.h"

#include <cmath>
#include <vector>

const EffectDescription& CGrumbelShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Grumbel", "Grumbel", 187, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Special" },
        .controllers = {
            LinearRow("Dry", "Dry", "%", CGrumbel::kPercent, 100),
            LinearRow("Mix Low/High", "Mix LH", "", CGrumbel::kPercent, 100),
            LinearRow("Ratio High", "Rat Hi", "", CGrumbel::kRatio, 7),
            LinearRow("Ratio Low", "Rat Lo", "", CGrumbel::kRatio, 7),
            LogRow("Center High", "CntrHi", "Hz", CGrumbel::kCenter, 119),
            LogRow("Bandwidth High", "BW Hi", "Oct", CGrumbel::kBandwidth, 9),
            LogRow("Center Low", "CntrLo", "Hz", CGrumbel::kCenter, 119),
            LogRow("Bandwidth Low", "BW Lo", "Oct", CGrumbel::kBandwidth, 9),
            Ranged({ .kind = Kind::Poly, .name = "Wet", .shortName = "Wet", .exponent = 2.0f, .steps = 100,
                       .format = "%.1f", .last = 3, .weight = 0.0f },
                CGrumbel::kWet),
        },
        .preset = { 0.0f, 100.0f, 50.0f, 2.0f, 2.0f, 83.0f, 0.22f, 59.0f, 0.4f, 100.0f },
        .presetName = "Deep Bass",
    };
    return description;
}

const EditorDescription& CGrumbelShell::Editor()
{
    using B = EditorRow::Builder;
    // The rows use slots 8 to 23 for controls and their edit fields; slot 24 is left for the graph
    // that OnCreateEditor adds, hence a slotCount of 25.
    static const EditorDescription editor {
        .width = 327,
        .height = 405,
        .slotCount = 25,
        .background = "fx_back_grumbel",
        .rows = {
            RotaryRow(kRatioHigh, 13, 21, 5, 8, 17),
            RotaryRow(kCenterHigh, 87, 21, 5, 9, 18),
            RotaryRow(kBandwidthHigh, 161, 21, 5, 10, 19),
            RotaryRow(kRatioLow, 13, 306, 1, 11, 20),
            RotaryRow(kCenterLow, 87, 306, 1, 12, 21),
            RotaryRow(kBandwidthLow, 161, 306, 1, 13, 22),
            { .builder = B::VSlider, .controller = kMix, .x = 192, .y = 140, .colour = 2, .id = 14, .editId = 23,
                .length = 123 },
            { .builder = B::TRSlider, .controller = kDry, .x = 264, .y = 20, .colour = 5, .id = 15 },
            { .builder = B::TRSlider, .controller = kWet, .x = 261, .y = 237, .colour = 1, .id = 16 },
        },
    };
    return editor;
}

void CGrumbelShell::ApplyControllers(CGrumbel& kernel, const float* v)
{
    kernel.Coefficients(v[kDry], v[kMix], v[kRatioHigh], v[kRatioLow], v[kCenterHigh], v[kBandwidthHigh], v[kCenterLow],
        v[kBandwidthLow], v[kWet], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}

void CGrumbelShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    if (!background)
        return;
    GView::TInfo info;
    CREATE_INFO(info, kSlotGraph, 11, 128, 158, 150, true, true, true, true, false, false);
    auto* graph = new GFXGraphGrumbel(background, info);
    if (!graph)
        throw GSysMemoryException();
    graph->SetImage(0, "fx_graph_grumbel");
    // A margin of 2 pixels leaves a plot of 154 by 146. A quarter of its height is 36.5, so the
    // high band's wave is centred at 36.5 and the low band's at 109.5.
    const GGeoRect<float> plot { 2.0f, 2.0f, 2.0f + (158 - 4), 2.0f + (150 - 4) };
    graph->SetGraphRect(plot);
    const float q = plot.Height() / 4.0f;
    graph->SetOffsetPoint({ 0.0f, q }, 0);
    graph->SetOffsetPoint({ 0.0f, 3.0f * q }, 1);
}

void CGrumbelShell::OnOpenEditor()
{
    // Requests all five redraws; kRatioLow is absent because both ratios share kRedrawWaves.
    for (int slot : { kRatioHigh, kCenterHigh, kBandwidthHigh, kCenterLow, kBandwidthLow })
        OnSync(slot, 0);
}

// Sets bits only, so several moves of one knob between two idle calls cost a single redraw. Dry,
// Mix and Wet are ignored because the graph does not show them.
void CGrumbelShell::OnSync(int controller, int)
{
    switch (controller) {
    case kRatioHigh:
    case kRatioLow:
        SetStatusBits(kRedrawWaves);
        break;
    case kCenterHigh:
        SetStatusBits(kRedrawCenterHigh);
        break;
    case kCenterLow:
        SetStatusBits(kRedrawCenterLow);
        break;
    case kBandwidthHigh:
        SetStatusBits(kRedrawBandwidthHigh);
        break;
    case kBandwidthLow:
        SetStatusBits(kRedrawBandwidthLow);
        break;
    default:
        break;
    }
}

void CGrumbelShell::OnIdleTime()
{
    // Takes the first pending bit only; the others stay set, so a newly opened editor needs five
    // idle calls to be drawn in full.
    std::uint32_t request = 0;
    for (std::uint32_t bit :
        { kRedrawWaves, kRedrawCenterHigh, kRedrawCenterLow, kRedrawBandwidthHigh, kRedrawBandwidthLow })
        if (GetStatus() & bit) {
            request = bit;
            break;
        }
    if (!request)
        return;
    // Cleared before the graph is looked up, so a request without a graph lapses instead of coming
    // back on every idle call; OnOpenEditor asks for everything again.
    ClearStatusBits(request);
    GView* found = nullptr;
    if (!GetRootView() || !GetRootView()->FindChild(kSlotGraph, &found))
        return;
    auto* graph = dynamic_cast<GFXGraphGrumbel*>(found);
    if (!graph)
        return;
    // Where a knob stands across its travel, 0..1.
    auto travel = [this](int controller) {
        // A missing controller or an empty range counts as 0, which also avoids a division by
        // zero. Position 30 in a range of 120 gives 0.25.
        CCTRLController* c = GetController(controller);
        return c && c->GetRange() > 0 ? float(c->GetFaderPosition()) / float(c->GetRange()) : 0.0f;
    };
    switch (request) {
    case kRedrawWaves: {
        // The 4 pixels are the plot's two margins, so there is one point per plot column.
        const auto n = static_cast<long>(graph->GetFrame().Width() - 4);
        if (n <= 0)
            return;
        std::vector<long> points(static_cast<std::size_t>(n));
        int curve = 0;
        for (int controller : { kRatioHigh, kRatioLow }) {
            float ratio = 1.0f;
            if (CCTRLController* c = GetController(controller))
                c->GetValue(ratio);
            // Ratio 1 shows eight periods, ratio 8 one.
            const double periods = 9.0 - double(ratio);
            // With ratio 2 and n = 154 the wave has 7 periods of 22 columns, and column 5 gets -20
            // * sin(1.428), cut to -19. The peak of 20 stays inside the 36.5 pixels between a
            // wave's centre line and the plot's edge.
            for (long i = 0; i < n; ++i)
                points[std::size_t(i)]
                    = static_cast<long>(-20.0 * std::sin(6.28318530718 * periods * double(i) / double(n)));
            graph->SetPoints(points.data(), n, curve++);
        }
        break;
    }
    case kRedrawCenterHigh:
        graph->SetCenter(travel(kCenterHigh), 0);
        break;
    case kRedrawCenterLow:
        graph->SetCenter(travel(kCenterLow), 1);
        break;
    case kRedrawBandwidthHigh:
        graph->SetBandwidth(travel(kBandwidthHigh), 0);
        break;
    // The loop above picks from five bits, so the one left for this branch is kRedrawBandwidthLow.
    default:
        graph->SetBandwidth(travel(kBandwidthLow), 1);
        break;
    }
    graph->Redraw();
}
