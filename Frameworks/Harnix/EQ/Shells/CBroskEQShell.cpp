/*
 * Runs a five-band equalizer and draws its curve from a second kernel given the same controller
 * values. SettingsFrom feeds both: ApplyControllers designs the audio kernel with it,
 * UpdateResponse the graph's. A controller change only raises kRefreshGraph in OnSync; OnIdleTime
 * later clears it, recomputes the curve through Response and passes the pixel offsets to the graph
 * view. SetUpKernel has to size the curve buffers first, because UpdateResponse returns at once
 * while they are empty.
 */
#include "Harnix/EQ/Shells/CBroskEQShell.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/EQ/Shells/EQControllerRows.h"
#include "Harnix/Editors/EditorBuilders.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXGraphLine.h"

#include <array>
#include <cmath>

namespace {

constexpr int kBandColour[5] = { 2, 6, 4, 3, 1 };
// The editor's slots: type buttons 8..15, frequency fields 16..20, knobs 21..25, master 26 and 27,
// knob read-outs 28..32, Q fields 33..37, enable buttons 38..42, the graph's view 43, type groups 44..47.
constexpr int kGraphView = 43;

// Maps a band number to its place in m_active. Band 3 has no flag there and gives -1, as does a
// number outside 1 to 5.
int BandIndex(int band) { return band == 1 ? 0 : band == 2 ? 1 : band == 4 ? 2 : band == 5 ? 3 : -1; }

std::vector<EditorRow> EditorRows()
{
    using B = EditorRow::Builder;
    std::vector<EditorRow> rows;
    auto typeButton = [&](int panel, int x, int picture, int slot) {
        rows.push_back({ .builder = B::Button,
            .x = x,
            .y = 4,
            .colour = picture,
            .id = slot,
            .image = "fx_button_02",
            .behavior = GButton::kToggle,
            .panel = panel });
    };
    typeButton(1, 2, 11, 9);
    typeButton(1, 33, 10, 8);
    typeButton(2, 2, 10, 10);
    typeButton(2, 33, 13, 11);
    typeButton(4, 2, 13, 12);
    typeButton(4, 33, 9, 13);
    typeButton(5, 2, 9, 14);
    typeButton(5, 33, 12, 15);
    // Controller numbers are listed rather than computed from the band: band 3 has no mode
    // controller, which shifts those after it, so kGain2 is 10, kGain3 is 14 and kGain4 is 19.
    const int frequency[5] = { CBroskEQShell::kFrequency1, CBroskEQShell::kFrequency2, CBroskEQShell::kFrequency3,
        CBroskEQShell::kFrequency4, CBroskEQShell::kFrequency5 };
    const int gain[5] = { CBroskEQShell::kGain1, CBroskEQShell::kGain2, CBroskEQShell::kGain3, CBroskEQShell::kGain4,
        CBroskEQShell::kGain5 };
    const int q[5]
        = { CBroskEQShell::kQ1, CBroskEQShell::kQ2, CBroskEQShell::kQ3, CBroskEQShell::kQ4, CBroskEQShell::kQ5 };
    for (int n = 1; n <= 5; ++n) {
        const int colour = kBandColour[n - 1];
        rows.push_back({ .builder = B::Edit,
            .controller = frequency[n - 1],
            .x = 9,
            .y = 140,
            .colour = colour,
            .id = 15 + n,
            .length = 48,
            .panel = n });
        rows.push_back({ .builder = B::R2Slider,
            .controller = gain[n - 1],
            .x = 1,
            .y = 167,
            .colour = colour,
            .id = 20 + n,
            .editId = 27 + n,
            .dx = 7,
            .dy = 67,
            .panel = n });
        rows.push_back({ .builder = B::Edit,
            .controller = q[n - 1],
            .x = 9,
            .y = 264,
            .colour = colour,
            .id = 32 + n,
            .length = 48,
            .panel = n });
    }
    const int enable[5] = { CBroskEQShell::kEnable1, CBroskEQShell::kEnable2, CBroskEQShell::kEnable3,
        CBroskEQShell::kEnable4, CBroskEQShell::kEnable5 };
    // The slots do not follow the band order, so they are looked up, while x moves on by one
    // 66-pixel panel per band.
    const int enableSlot[5] = { 40, 38, 41, 39, 42 };
    for (int n = 0; n < 5; ++n)
        rows.push_back({ .builder = B::Button,
            .controller = enable[n],
            .x = 23 + 66 * n,
            .y = 295,
            .colour = n,
            .id = enableSlot[n],
            .image = "fx_button_02",
            .behavior = GButton::kToggle });
    rows.push_back({ .builder = B::VSlider,
        .controller = CBroskEQShell::kMasterLevel,
        .x = 349,
        .y = 167,
        .colour = 1,
        .id = 26,
        .length = 123 });
    rows.push_back({ .builder = B::Edit,
        .controller = CBroskEQShell::kMasterLevel,
        .x = 336,
        .y = 299,
        .colour = 1,
        .id = 27,
        .length = 48 });
    // The groups list their buttons in the order of the controller's entries, not from left to right.
    rows.push_back({ .builder = B::RadioGroup, .controller = CBroskEQShell::kMode1, .id = 44, .members = { 8, 9 } });
    // In band 2 entry 0, Parametric, is slot 11 and entry 1, Low Shelf, is slot 10; with the
    // members swapped each button would select the other type.
    rows.push_back({ .builder = B::RadioGroup, .controller = CBroskEQShell::kMode2, .id = 45, .members = { 11, 10 } });
    rows.push_back({ .builder = B::RadioGroup, .controller = CBroskEQShell::kMode4, .id = 46, .members = { 12, 13 } });
    rows.push_back({ .builder = B::RadioGroup, .controller = CBroskEQShell::kMode5, .id = 47, .members = { 14, 15 } });
    return rows;
}

} // namespace

const EffectDescription& CBroskEQShell::Description()
{
    using namespace eqrows;
    const std::vector<ControllerRow::MenuEntry> onOff { { "OFF" }, { "ON" } };
    // The rows must keep the order of the enum, which starts at 1. The preset therefore opens with
    // a filler for index 0 and holds kControllerCount values, 26. In bands 1 and 5 the Q row has
    // the range of a cut filter's order, so its preset is 3 and not 0.7.
    static const EffectDescription description {
        .info = { "Brosk EQ", "Brosk EQ", 173, 10, CPROCPlugIn::kFlagEditor, 2002, 102, "EQ" },
        .controllers = {
            Menu("Band 1: Enable", "Band 1", onOff),
            Menu("1: Mode", "Mode 1", { { "Low Shelf" }, { "Low Cut" } }),
            Frequency("1: Frequency", "Freq 1"),
            Ranged({ .kind = ControllerRow::Kind::Linear, .name = "1: Q-Factor", .shortName = "Q 1", .steps = 9,
                       .flags = kQMarks },
                CCutFilter::kBandOrderRange),
            Gain("1: Gain", "Gain 1"),
            Menu("Band 2: Enable", "Band 2", onOff),
            Menu("2: Mode", "Mode 2", { { "Parametric" }, { "Low Shelf" } }),
            Frequency("2: Frequency", "Freq 2"),
            Q("2: Q-Factor", "Q 2"),
            Gain("2: Gain", "Gain 2"),
            Menu("Band 3: Enable", "Band 3", onOff),
            Frequency("3: Frequency", "Freq 3"),
            Q("3: Q-Factor", "Q 3"),
            Gain("3: Gain", "Gain 3"),
            Menu("Band 4: Enable", "Band 4", onOff),
            Menu("4: Mode", "Mode 4", { { "Parametric" }, { "High Shelf" } }),
            Frequency("4: Frequency", "Freq 4"),
            Q("4: Q-Factor", "Q 4"),
            Gain("4: Gain", "Gain 4"),
            Menu("Band 5: Enable", "Band 5", onOff),
            Menu("5: Mode", "Mode 5", { { "High Shelf" }, { "High Cut" } }),
            Frequency("5: Frequency", "Freq 5"),
            Ranged({ .kind = ControllerRow::Kind::Linear, .name = "5: Q-Factor", .shortName = "Q 5", .steps = 9,
                       .flags = kQMarks },
                CCutFilter::kBandOrderRange),
            Gain("5: Gain", "Gain 5"),
            { .kind = ControllerRow::Kind::Linear, .name = "Master Level", .shortName = "Level", .unit = "dB",
                .minimum = -20.0f, .maximum = 20.0f, .steps = 80, .flags = kLevelMarks },
        },
        .preset = { 0.0f, 1.0f, 0.0f, 20.0f, 3.0f, 0.0f, 1.0f, 0.0f, 200.0f, 0.7f, 0.0f, 1.0f, 1000.0f, 0.7f, 0.0f,
            1.0f, 0.0f, 4000.0f, 0.7f, 0.0f, 1.0f, 0.0f, 10000.0f, 3.0f, 0.0f, 0.0f },
        .presetName = "Flat",
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CBroskEQShell::Editor()
{
    static const EditorDescription editor {
        .width = 392,
        .height = 351,
        .slotCount = 48,
        .background = "fx_back_broskeq",
        .panels = { { 0, 5, 4, 66, 289 }, { 0, 71, 4, 66, 289 }, { 0, 137, 4, 66, 289 }, { 0, 203, 4, 66, 289 },
            { 0, 269, 4, 66, 289 } },
        .rows = EditorRows(),
    };
    return editor;
}

C5_band_EQ::Settings CBroskEQShell::SettingsFrom(const float* v, float rate)
{
    // Filled by position, so the order must follow the members of Settings. Q 1 and Q 5 are passed
    // apart from Q 2 to Q 4, and there are four modes because band 3 has none.
    return { { v[kGain1], v[kGain2], v[kGain3], v[kGain4], v[kGain5] },
        { v[kFrequency1], v[kFrequency2], v[kFrequency3], v[kFrequency4], v[kFrequency5] }, v[kQ1],
        { v[kQ2], v[kQ3], v[kQ4] }, v[kQ5], { v[kEnable1], v[kEnable2], v[kEnable3], v[kEnable4], v[kEnable5] },
        { v[kMode1], v[kMode2], v[kMode4], v[kMode5] }, v[kMasterLevel], rate };
}

long CBroskEQShell::SetUpKernel(C5_band_EQ& kernel)
{
    // The curve has 329 points, but the pixel buffer must hold at least the 372 columns that
    // Response clears and the graph is given.
    m_unityResponse.assign(kPoints, 1.0f);
    m_response.assign(kPoints + 1, 0.0f);
    m_pixels.assign(392, 0);
    BuildSineTable(m_fSampleRate);
    return kernel.Setup(m_lNumInputs, m_lNumOutputs);
}

void CBroskEQShell::ApplyControllers(C5_band_EQ& kernel, const float* values)
{
    kernel.Coefficients(SettingsFrom(values, m_fSampleRate));
    SetRegionGate(kernel.RegionGate());
}

// Spreads three decades evenly over 328 steps: point 0 is 20 Hz, point 164 about 632 Hz and point
// 328 is 20 kHz.
double CBroskEQShell::PointFrequency(long i) { return 20.0 * std::pow(10.0, 3.0 * double(i) / double(kPoints - 1)); }

const float* CBroskEQShell::LogTable()
{
    static const std::array<float, 201> table = [] {
        std::array<float, 201> t {};
        for (int i = 1; i < 200; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(20.0 * std::log10(0.05 * i));
        t[200] = 20.0f;
        return t;
    }();
    return table.data();
}

float CBroskEQShell::Decibels(float x)
{
    if (x == 0.0f)
        x = 1.0f;
    float offset = 0.0f;
    // Magnitudes from 0.1 up to 1 use the decade above: 0.2 is looked up as 2, and 6.02 dB less 20
    // gives -13.98 dB.
    if (x < 1.0f) {
        x = 10.0f * x;
        offset = -20.0f;
    }
    // Rounds to the nearest entry: 2 gives 39.8 + 0.5, cut to 40, which holds 6.02 dB. The index
    // runs from 20 to 199 here, so it stays inside the table.
    if (x >= 1.0f && x < 10.0f)
        return LogTable()[static_cast<int>(x * 0.1f * 199.0f + 0.5f)] + offset;
    return x >= 10.0f ? 20.0f : -20.0f;
}

void CBroskEQShell::BuildSineTable(float rate)
{
    // The kernels design at their clamped rate, so the graph's points are taken at it too.
    long clamped = 0;
    const float fs = CFilterKernel::Limit(
        rate, CFilterKernel::kMinRate, CFilterKernel::kMaxRate, harnix::kDefaultRate, 1, clamped);
    m_sineTable.resize(4 * kPoints);
    // This is 2 pi times 20 Hz over the rate, so w below is the angle per sample at the frequency
    // PointFrequency gives for the same point.
    const auto k = static_cast<float>(40.0 * CFilterKernel::kPi / fs);
    for (long i = 0; i < kPoints; ++i) {
        const float e = static_cast<float>(i) * 3.0f / 328.0f;
        const double w = static_cast<float>(std::pow(10.0, static_cast<double>(e))) * k;
        // The four blocks lie kPoints apart behind one pointer, so the values for point 0 are at
        // 0, 329, 658 and 987.
        m_sineTable[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(w));
        m_sineTable[static_cast<std::size_t>(kPoints + i)] = static_cast<float>(std::cos(w));
        m_sineTable[static_cast<std::size_t>(2 * kPoints + i)] = static_cast<float>(std::sin(2.0 * w));
        m_sineTable[static_cast<std::size_t>(3 * kPoints + i)] = static_cast<float>(std::cos(2.0 * w));
    }
    // The requested rate is kept, not the clamped one, because UpdateResponse compares with the
    // requested rate. With fs stored, a rate outside the limits would rebuild the table at every
    // refresh.
    m_fTableRate = rate;
}

bool CBroskEQShell::BandActive(int band) const
{
    const int index = BandIndex(band);
    return band == 3 || (index >= 0 && m_active[index]);
}

long CBroskEQShell::Response(const float* in, float* out, long* pixels, long points)
{
    // The table's blocks are kPoints apart, so it fits no other point count. A wrong count or an
    // unbuilt table is refused before out or pixels is written.
    if (points != kPoints || m_sineTable.size() != static_cast<std::size_t>(4 * kPoints))
        return CFilterKernel::kErrPointCount;
    const float* table = m_sineTable.data();
    C5_band_EQ& eq = m_graphEQ;
    // Band 3 comes first and without a test because its pass carries in over to out; the others
    // then work on out in place.
    long status = eq.Peak3().FrequencyResponse(in, out, table, points);
    if (m_active[0])
        status += eq.SecondType(1) ? eq.HighPass().FrequencyResponse(out, out, table, points)
                                   : eq.LowShelf().FrequencyResponse(out, out, table, points);
    if (m_active[1])
        status += eq.SecondType(2) ? eq.LowShelf2().FrequencyResponse(out, out, table, points)
                                   : eq.Peak2().FrequencyResponse(out, out, table, points);
    if (m_active[2])
        status += eq.SecondType(4) ? eq.HighShelf2().FrequencyResponse(out, out, table, points)
                                   : eq.Peak4().FrequencyResponse(out, out, table, points);
    if (m_active[3])
        status += eq.SecondType(5) ? eq.LowPass().FrequencyResponse(out, out, table, points)
                                   : eq.HighShelf().FrequencyResponse(out, out, table, points);
    for (long i = 0; i < points; ++i)
        out[i] = Decibels(out[i]);
    // The points fill columns 24 to 352. The 24 columns before them and the 19 after keep 0, which
    // lies on the 0 dB line.
    for (long i = 0; i < kColumns; ++i)
        pixels[i] = 0;
    for (long i = 0; i < points; ++i) {
        // A boost goes up, hence the minus sign. The cast cuts toward zero, so half a pixel is
        // added away from zero first: 6.02 dB gives -14.05 and then -14, 20 dB gives -47.
        const float y = -kPixelsPerDecibel * out[i];
        pixels[kFirstColumn + i] = static_cast<long>(y >= 0.0f ? y + 0.5f : y - 0.5f);
    }
    return status;
}

void CBroskEQShell::UpdateResponse()
{
    // Without the buffers from SetUpKernel or the full set of controllers, the last curve stays as
    // it is.
    if (m_unityResponse.empty() || GetNumControllers() < kControllerCount)
        return;
    float v[kControllerCount] {};
    for (int i = 1; i < kControllerCount; ++i)
        if (CCTRLController* controller = GetController(i))
            controller->GetValue(v[i]);
    const float rate = GetSamplerate();
    if (rate != m_fTableRate)
        BuildSineTable(rate);
    m_graphEQ.Coefficients(SettingsFrom(v, rate));
    // A shelf or peaking band at 0 dB leaves the curve alone; a cut filter that is on always shapes it.
    m_active[0] = v[kEnable1] != 0.0f && (v[kMode1] != 0.0f || v[kGain1] != 0.0f);
    m_active[1] = v[kEnable2] != 0.0f && v[kGain2] != 0.0f;
    m_active[2] = v[kEnable4] != 0.0f && v[kGain4] != 0.0f;
    m_active[3] = v[kEnable5] != 0.0f && (v[kMode5] != 0.0f || v[kGain5] != 0.0f);
    // The master level enters as the flat curve the bands are multiplied onto, so it needs no pass
    // of its own: 6 dB starts at about 1.995.
    const auto level = static_cast<float>(std::pow(10.0, static_cast<double>(v[kMasterLevel] / 20.0f)));
    std::fill(m_unityResponse.begin(), m_unityResponse.end(), level);
    Response(m_unityResponse.data(), m_response.data(), m_pixels.data(), kPoints);
}

void CBroskEQShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    for (int slot : { 16, 17, 18, 19, 20, 33, 34, 35, 36, 37 })
        GResizeClickRect(GetControlTable(), 0, 15, slot);
    GView::TInfo info;
    CREATE_INFO(info, kGraphView, 8, 33, 376, 101, true, true, true, true, false, false);
    auto* graph = new GFXGraphLine(background, info);
    if (!graph)
        throw GSysMemoryException();
    graph->SetImage(0, "fx_graph_broskeq");
    graph->SetGraphRect({ 2.0f, 2.0f, 2.0f + (376 - 4), 2.0f + (101 - 4) });
    // The pixel offsets are drawn around the 0 dB line in the vertical middle.
    graph->SetHorizontalOrigin(0.0f);
    graph->SetVerticalOrigin((2.0f + (101 - 4)) / 2.0f + 1.0f);
    m_pGraph = graph;
    // Computed before SetPoints, so the first drawing shows the current controller values and not
    // the zeros left by SetUpKernel.
    UpdateResponse();
    graph->SetPoints(m_pixels.data(), kColumns, 0);
}

void CBroskEQShell::OnOpenEditor() { OnSync(1, 0); }

void CBroskEQShell::OnSync(int controller, int)
{
    // Only a bit is set here, so several changes between two idle calls cost a single computation
    // of the curve.
    if (controller != 0)
        SetStatusBits(kRefreshGraph);
}

void CBroskEQShell::OnIdleTime()
{
    if (!(GetStatus() & kRefreshGraph))
        return;
    // Cleared before the work starts, so a change that arrives during it sets the bit again and
    // gets its own refresh.
    ClearStatusBits(kRefreshGraph);
    UpdateResponse();
    if (m_pGraph) {
        m_pGraph->SetPoints(m_pixels.data(), kColumns, 0);
        m_pGraph->Redraw();
    }
}

long CBroskEQShell::CloseEditor()
{
    // Dropped before the base class closes the editor, so a later OnIdleTime finds no graph to
    // draw on.
    m_pGraph = nullptr;
    return CGraphEffectShell::CloseEditor();
}
