/*
 * Scales twelve controller values for a spectral gate kernel and mirrors seven of them in an
 * editor graph. OnCreateEditor makes the graph and gives it a maximum for each value, OnSync marks
 * it stale through a status bit, and OnIdleTime sends all seven values and redraws. The graph
 * knows the values by keys 1 to 7, so the controller list in OnCreateEditor and the calls in
 * OnIdleTime have to agree.
 */
#include "Harnix/Special/Shells/CSpectralGateShell.h"

#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GGraphSG.h"

const EffectDescription& CSpectralGateShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The fader has two linear parts that meet at -20 dB on step 40 of 120, which leaves 80 steps
    // for the levels above -20 dB.
    auto level = [](const char* name, const char* shortName) {
        return Ranged({ .kind = Kind::TwoLinear,
                          .name = name,
                          .shortName = shortName,
                          .unit = "dB",
                          .middle = -20.0f,
                          .breakPosition = 40,
                          .steps = 120,
                          .plusSign = true },
            CSpectralGate::kLevel);
    };
    // Here the two parts meet at 10 % on step 50 of 95, so more than half of the travel serves the
    // small amounts.
    auto modulation = [](const char* name, const char* shortName) {
        return Ranged({ .kind = Kind::TwoLinear,
                          .name = name,
                          .shortName = shortName,
                          .unit = "%",
                          .middle = 10.0f,
                          .breakPosition = 50,
                          .steps = 95 },
            CSpectralGate::kModulation);
    };
    auto frequency = [](const char* name, const char* shortName) {
        return LogRow(name, shortName, "Hz", CSpectralGate::kFrequency, 119);
    };
    static const EffectDescription description {
        .info = { "Spectral Gate", "SpecGate", 168, 10, CPROCPlugIn::kFlagEditor, 2018, 118, "Special" },
        .controllers = {
            Ranged({ .name = "Threshold", .shortName = "Thrshd", .unit = "dB", .steps = 100, .plusSign = true },
                CSpectralGate::kThreshold),
            // An on/off switch the editor does not show; hidden from the host's list.
            { .kind = Kind::Linear, .name = "Env-Tracking", .shortName = "EnvTrk", .minimum = 0.0f, .maximum = 1.0f,
                .steps = 1, .flags = 0x40 },
            level("Sub Energy", "SubEgy"),
            level("Super Energy", "SupEgy"),
            LinearRow("Speed", "Speed", "Hz", CSpectralGate::kSpeed, 119),
            frequency("Centerfrequency", "Center"),
            frequency("Bandwidth", "BW"),
            modulation("CF-Modulation", "CF-Mod"),
            modulation("BW-Modulation", "BW-Mod"),
            level("Low Level", "LF Lvl"),
            level("High Level", "HF Lvl"),
            Ranged({ .name = "Gain", .shortName = "Gain", .unit = "dB", .steps = 40, .plusSign = true },
                CSpectralGate::kGain),
        },
        .preset = { 0.0f, -30.0f, 0.0f, -20.0f, 0.0f, 0.5f, 1000.0f, 20000.0f, 0.0f, 0.0f, -100.0f, -100.0f, 0.0f },
        .presetName = "Glass Noise",
        .presetShortName = "Glass Noise",
        .outputCeiling = true,
    };
    return description;
}

const EditorDescription& CSpectralGateShell::Editor()
{
    using B = EditorRow::Builder;
    // Fixes the top edge and the length, so the five faders built with it line up.
    auto slider = [](int controller, int x, int colour, int id, int editId) {
        return SliderRow(B::VSlider, controller, x, 47, colour, id, editId, 123);
    };
    // No row uses slot 27, because the graph takes it as kGraphId; a new control needs another
    // free id and perhaps a larger slotCount.
    static const EditorDescription editor {
        .width = 689,
        .height = 220,
        .slotCount = 29,
        .background = "fx_back_spectralgate",
        .rows = {
            { .builder = B::TRSlider, .controller = kThreshold, .x = 22, .y = 36, .colour = 1, .id = 13 },
            slider(kSpeed, 97, 2, 28, 19),
            slider(kCFModulation, 153, 2, 15, 16),
            slider(kBWModulation, 209, 2, 9, 12),
            slider(kLowLevel, 434, 3, 25, 17),
            slider(kHighLevel, 568, 6, 8, 10),
            RotaryRow(kCenterFrequency, 260, 121, 2, 23, 18),
            RotaryRow(kBandwidth, 334, 121, 2, 24, 22),
            RotaryRow(kSuperEnergy, 477, 23, 5, 26, 11),
            RotaryRow(kSubEnergy, 477, 119, 1, 14, 20),
            { .builder = B::TLSlider, .controller = kGain, .x = 611, .y = 37, .colour = 2, .id = 21 },
        },
    };
    return editor;
}

void CSpectralGateShell::ApplyControllers(CSpectralGate& kernel, const float* v)
{
    // Centre and bandwidth go over as percentages of the rate, the centre sweep between them.
    const float percent = 100.0f / m_fSampleRate;
    // At 48000 Hz a centre of 1000 Hz goes over as about 2.08 and a bandwidth of 20000 Hz as about
    // 41.67. The argument order is not the enum's: each modulation directly follows the value it
    // belongs to.
    kernel.Coefficients(v[kThreshold], v[kEnvTracking], v[kSubEnergy], v[kSuperEnergy], v[kSpeed],
        v[kCenterFrequency] * percent, v[kCFModulation], v[kBandwidth] * percent, v[kBWModulation], v[kLowLevel],
        v[kHighLevel], v[kGain], m_fSampleRate);
    SetRegionGate(kernel.RegionGate());
}

void CSpectralGateShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    if (!background)
        return;
    GView::TInfo info;
    CREATE_INFO(info, kGraphId, 257, 10, 150, 98, true, false, true, true, false, false);
    auto* graph = new GGraphSG(background, info);
    if (!graph)
        throw GSysMemoryException();
    // Kept for OnIdleTime, which tests it before each redraw.
    m_graph = graph;
    graph->SetImage(0, "fx_graph_spectralgate");
    graph->SetImage(1, "fx_graph_spectralgate_01");
    graph->SetImage(2, "fx_graph_spectralgate_01");
    graph->SetImage(3, "fx_graph_spectralgate_02");
    graph->SetImage(4, "fx_graph_spectralgate_03");
    // The position in this list decides the key, from 1 for kLowLevel to 7 for kCenterFrequency.
    // The maximum is the fader's range, since OnIdleTime sends its values on the same scale.
    long key = 1;
    for (int controller : { kLowLevel, kHighLevel, kSuperEnergy, kSubEnergy, kThreshold, kBandwidth, kCenterFrequency })
        if (CCTRLController* c = GetController(controller))
            graph->SetMaxValue(c->GetRange(), key++);
}

// One bit stands for the whole graph, so reporting any one of the shown controllers gets all seven
// values drawn.
void CSpectralGateShell::OnOpenEditor() { OnSync(kThreshold, 0); }

// The pointer has to be null before the base class closes the editor, since a redraw request may
// still be pending in the status word.
long CSpectralGateShell::CloseEditor()
{
    // The view tree that owns the graph goes with the editor.
    m_graph = nullptr;
    return CGraphEffectShell::CloseEditor();
}

// Speed, both modulations, Gain and Env-Tracking are not part of the graph, so a change in them
// asks for no redraw.
void CSpectralGateShell::OnSync(int controller, int)
{
    switch (controller) {
    case kThreshold:
    case kSubEnergy:
    case kSuperEnergy:
    case kCenterFrequency:
    case kBandwidth:
    case kLowLevel:
    case kHighLevel:
        SetStatusBits(kRedrawGraph);
        break;
    default:
        break;
    }
}

void CSpectralGateShell::OnIdleTime()
{
    if (!(GetStatus() & kRedrawGraph))
        return;
    // Cleared before the values are read, so a change that comes in later sets the bit again and
    // gets its own redraw.
    ClearStatusBits(kRedrawGraph);
    if (!m_graph)
        return;
    // Reads 0 when the controller does not exist.
    auto value = [this](int controller) {
        float v = 0.0f;
        if (CCTRLController* c = GetController(controller))
            c->GetValue(v);
        return v;
    };
    // The dB values land on 0..120 (0..100 for the threshold).
    auto lifted = [&](int controller) { return static_cast<long>(value(controller) + 100.0f + 0.5f); };
    // Adding 100 moves -100 dB to 0, and the extra 0.5 makes the truncating cast round to the
    // nearest step. The preset's threshold of -30 becomes 70, and its sub energy of -20 becomes
    // 80.
    m_graph->SetValue(lifted(kLowLevel), 1);
    m_graph->SetValue(lifted(kHighLevel), 2);
    m_graph->SetValue(lifted(kSuperEnergy), 3);
    m_graph->SetValue(lifted(kSubEnergy), 4);
    m_graph->SetValue(lifted(kThreshold), 5);
    // Bandwidth and centre go over as fader steps rather than hertz, so the graph follows the
    // logarithmic travel of their knobs.
    auto position = [this](int controller) {
        CCTRLController* c = GetController(controller);
        return c ? c->GetFaderPosition() : 0l;
    };
    m_graph->SetValue(position(kBandwidth), 6);
    m_graph->SetValue(position(kCenterFrequency), 7);
    m_graph->Redraw();
}
