/*
 * Passes five values to a stereo kernel and draws them as a wave over the frequency range. The two
 * frequency ends act as a pair: OnSetup makes them partners, and a slider with two thumbs, added
 * in OnCreateEditor, moves them. OnSync sets a redraw bit; OnIdleTime then collects fader
 * positions and values, has SpreadCurve compute one height per plot column and gives the result to
 * the graph.
 */
#include "Harnix/Special/Shells/CStereoSpreadShell.h"

#include "Harnix/Editors/ControlBinding.h"
#include "Strennic/Controls/GFXSliderLinear2.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Graphs/GFXGraphLine.h"

#include <cmath>

const EffectDescription& CStereoSpreadShell::Description()
{
    // Both ends get the same range and step count, so equal fader positions mean equal
    // frequencies; SpreadCurve relies on this when it compares positions.
    auto frequency = [](const char* name) { return LogRow(name, name, "Hz", CStereoSpread::kFrequency, 100); };
    auto intensity = [](const char* name, const char* shortName) {
        return LinearRow(name, shortName, "%", CStereoSpread::kIntensity, 100);
    };
    static const EffectDescription description {
        .info = { "StereoSpread", "Stereo", 198, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Special" },
        .ioConfigs = { { 2, 2 } },
        .controllers = {
            frequency("Lower"),
            frequency("Upper"),
            LinearRow("Order", "Order", "n", CStereoSpread::kOrder, 10),
            intensity("Lower Intensity", "LowInt"),
            intensity("Upper Intensity", "UppInt"),
        },
        .preset = { 0.0f, 200.0f, 2000.0f, 8.0f, 100.0f, 100.0f },
        .presetName = "init",
    };
    return description;
}

const EditorDescription& CStereoSpreadShell::Editor()
{
    using B = EditorRow::Builder;
    // Lower and Upper have only edit fields here; their thumbs belong to the range slider made in
    // OnCreateEditor.
    static const EditorDescription editor {
        .width = 500,
        .height = 216,
        .slotCount = 18,
        .background = "fx_back_stereospread",
        .rows = {
            { .builder = B::VSlider, .controller = kLowerIntensity, .x = 27, .y = 20, .colour = 1, .id = 8,
                .editId = 12, .length = 123 },
            { .builder = B::VSlider, .controller = kUpperIntensity, .x = 369, .y = 19, .colour = 1, .id = 9,
                .editId = 13, .length = 123 },
            { .builder = B::RSlider, .controller = kOrder, .x = 421, .y = 69, .colour = 1, .id = 10, .editId = 14 },
            { .builder = B::Edit, .controller = kUpper, .x = 358, .y = 162, .colour = 1, .id = 15, .length = 48,
                .flag = true, .alignment = 3 },
            { .builder = B::Edit, .controller = kLower, .x = 358, .y = 194, .colour = 1, .id = 16, .length = 48,
                .flag = true, .alignment = 3 },
        },
    };
    return editor;
}

long CStereoSpreadShell::OnSetup()
{
    const long result = CGraphEffectShell::OnSetup();
    // A fader move of one end past the other pulls the other along.
    CCTRLController* lower = GetController(kLower);
    CCTRLController* upper = GetController(kUpper);
    if (lower && upper) {
        lower->SetPartner(upper, 0);
        upper->SetPartner(lower, 1);
    }
    return result;
}

long CStereoSpreadShell::SetUpKernel(CStereoSpread& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }

void CStereoSpreadShell::ApplyControllers(CStereoSpread& kernel, const float* v)
{
    kernel.Coefficients(v[kLower], v[kUpper], v[kOrder], v[kLowerIntensity], v[kUpperIntensity], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}

void CStereoSpreadShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    if (!background)
        return;
    GView::TInfo info;
    CREATE_INFO(info, kSlotRange, 63, 162, 294, 50, true, true, true, true, false, false);
    auto* range = new GFXSliderLinear2(background, info);
    if (!range)
        throw GSysMemoryException();
    // The slider is not one of the Editor() rows, so it is entered in the control table by hand.
    // Below, index 0 is the thumb for Upper and index 1 the one for Lower.
    GetControlTable()[kSlotRange] = range;
    range->SetGeometrie({ 12.0f, 13.0f }, { 282.0f, 13.0f }, { 11.5f, 12.0f }, 0);
    range->SetGeometrie({ 12.0f, 34.0f }, { 282.0f, 34.0f }, { 11.5f, 15.0f }, 1);
    range->SetImage(0, "fx_thumb_03_00");
    range->SetImage(1, "fx_thumb_04_00");
    // The toolkit's track slots: 2 for the first thumb, 5 for the second.
    range->SetImage(2, "fx_horiz_06_00");
    range->SetImage(5, "fx_horiz_05_00");
    GConnect(this, range, this, kUpper, 0);
    GConnect(this, range, nullptr, kLower, 1);
    range->SetColor(GFxHueBlue, 0);

    CREATE_INFO(info, kSlotGraph, 73, 7, 274, 151, true, false, true, true, false, false);
    auto* graph = new GFXGraphLine(background, info);
    if (!graph)
        throw GSysMemoryException();
    graph->SetImage(0, "fx_graph_stereospread");
    // The plot is 265 by 142 pixels. The curve's origin is its left edge at half height, y = 76,
    // so SpreadCurve's results are offsets from the middle line.
    const GGeoRect<float> plot { 5.0f, 5.0f, 274.0f - 4.0f, 151.0f - 4.0f };
    graph->SetGraphRect(plot);
    graph->SetOffsetPoint({ plot.left, (plot.top + plot.bottom) / 2.0f }, 0);
    m_pGraph = graph;
}

void CStereoSpreadShell::OnSync(int controller, int)
{
    // All five controllers shape the curve; only index 0, which is none of them, is ignored.
    if (controller != 0)
        SetStatusBits(kRedraw);
}

long CStereoSpreadShell::CloseEditor()
{
    // From here on OnIdleTime finds no graph and returns, even if a redraw bit is still set.
    m_pGraph = nullptr;
    return CGraphEffectShell::CloseEditor();
}

// Fills points with a cosine between the two ends and a fading tail on either side. The buffer
// must hold width + 10 entries; all are cleared first, because a tail may stop early.
void CStereoSpreadShell::SpreadCurve(long pL, long rangeL, long pU, long rangeU, float intensityL, float intensityU,
    float order, long width, long height, long* points)
{
    const long w = width;
    for (long x = 0; x < w + 10; ++x)
        points[x] = 0;
    if (w <= 0)
        return;
    // Equal ends are moved about 1 % apart to give the wave some width: 50 becomes 49 and 50 after
    // truncation. At 0 both stay 0.
    if (pL == pU) {
        const long p = pL;
        pL = static_cast<long>(static_cast<float>(p) * 0.99f);
        pU = static_cast<long>(static_cast<float>(p) * 1.01f);
    }
    // Integer division turns positions into columns: with 265 columns, 25 of 100 gives 66 and 75
    // of 100 gives 198, a span of 132. The clamp allows column w itself, which falls into the
    // spare entries behind the drawn ones.
    const long xL = rangeL > 0 ? std::min(pL * w / rangeL, w) : 0;
    const long xU = rangeU > 0 ? std::min(pU * w / rangeU, w) : w;
    // Both ends at the bottom of their range meet in one column; the range is then one pixel wide.
    const long span = xU != xL ? xU - xL : 1;
    const float slope = (intensityU - intensityL) / static_cast<float>(span);
    // An order of 8 puts seven half waves between the ends. At xL the cosine is 1, so a height of
    // 142 and an intensity of 100 give -56.8, cut to -56; at that intensity the peak is 0.4 of the
    // height and stays inside the plot.
    auto wave = [&](long x, float intensity) {
        const auto t = static_cast<float>(x - xL);
        return static_cast<long>(std::cos((order - 1.0f) * 3.1415f * t / static_cast<float>(span)) * -0.004f
            * static_cast<float>(height) * intensity);
    };
    if (xL <= xU)
        for (long x = xL; x <= xU; ++x)
            points[x] = wave(x, intensityL + static_cast<float>(x - xL) * slope);

    // Each tail continues the wave up to its first zero or sign change, then flattens towards 0.
    for (long x = std::min(xL, w) - 1; x >= 0; --x) {
        points[x] = wave(x, intensityL);
        // Columns beyond this point keep the 0 from the clearing.
        if (points[x] * points[x + 1] <= 0)
            break;
    }
    // Starts at the end's height and moves a tenth of the way to the raw value per column: towards
    // 0, -50 is followed by -45 and -40.5. Each raw value is read before it is overwritten, so no
    // second buffer is needed.
    float y = static_cast<float>(points[xL]);
    for (long x = std::min(xL, w) - 1; x >= 0; --x) {
        const auto old = static_cast<float>(points[x]);
        points[x] = static_cast<long>(y);
        y += 0.1f * (old - y);
    }
    for (long x = std::max(xU, -1L) + 1; x < w; ++x) {
        points[x] = wave(x, intensityU);
        if (points[x] * points[x - 1] <= 0)
            break;
    }
    // The right tail is smoothed the same way, outwards from xU.
    y = static_cast<float>(points[std::max(xU, 0L)]);
    for (long x = std::max(xU, -1L) + 1; x < w; ++x) {
        const auto old = static_cast<float>(points[x]);
        points[x] = static_cast<long>(y);
        y += 0.1f * (old - y);
    }
    // Shifts the whole curve by one pixel, so columns where it has died out hold -1.
    for (long x = 0; x < w; ++x)
        points[x] -= 1;
}

void CStereoSpreadShell::OnIdleTime()
{
    if (!(GetStatus() & kRedraw))
        return;
    ClearStatusBits(kRedraw);
    CCTRLController* lower = GetController(kLower);
    CCTRLController* upper = GetController(kUpper);
    if (!m_pGraph || !lower || !upper)
        return;
    const GGeoRect<float>& plot = m_pGraph->GetGraphRect();
    const auto w = static_cast<long>(plot.Width());
    const auto h = static_cast<long>(plot.Height());
    // The buffer grows when needed and is reused between redraws; old contents do not matter, as
    // SpreadCurve clears what it uses.
    if (m_points.size() < static_cast<std::size_t>(w + 10))
        m_points.assign(static_cast<std::size_t>(w + 10), 0);
    float intensityL = 0.0f;
    float intensityU = 0.0f;
    float order = 2.0f;
    if (CCTRLController* c = GetController(kLowerIntensity))
        c->GetValue(intensityL);
    if (CCTRLController* c = GetController(kUpperIntensity))
        c->GetValue(intensityU);
    if (CCTRLController* c = GetController(kOrder))
        c->GetValue(order);
    // Columns come from fader positions, not hertz, so the curve follows the faders' logarithmic
    // scale. The defaults above apply when a controller is missing; zero intensities give a flat
    // line.
    SpreadCurve(lower->GetFaderPosition(), lower->GetRange(), upper->GetFaderPosition(), upper->GetRange(), intensityL,
        intensityU, order, w, h, m_points.data());
    m_pGraph->SetPoints(m_points.data(), w, 0);
    m_pGraph->Redraw();
}
