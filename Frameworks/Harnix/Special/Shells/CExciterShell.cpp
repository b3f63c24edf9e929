/*
 * Connects the exciter kernel to its controllers and draws its split filter in the editor.
 * Controller changes only set a refresh bit in OnSync; OnIdleTime later clears it, computes the
 * curve and redraws, so a burst of changes costs one redraw. The curve comes from the controller
 * value and the sample rate, without touching the kernel instance.
 */
#include "Harnix/Special/Shells/CExciterShell.h"

#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"

#include <cmath>

const EffectDescription& CExciterShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description {
        .info = { "Exciter", "Exciter", 197, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Special" },
        .controllers = {
            LogRow("Frequency", "Freq.", "Hz", CExciter::kFrequency, 119),
            { .kind = Kind::Menu, .name = "Color", .shortName = "Color", .entries = { { "Color1" }, { "Color2" } } },
            Ranged({ .kind = Kind::Poly, .name = "Harmonics", .shortName = "Harm", .unit = "%", .exponent = 2.0f,
                       .steps = 100, .plusSign = true, .last = 3, .weight = 0.0f },
                CExciter::kHarmonics),
            { .kind = Kind::Menu, .name = "Input", .shortName = "Input", .entries = { { "OFF" }, { "ON" } } },
        },
        .preset = { 0.0f, 1000.0f, 0.0f, 20.0f, 1.0f },
        .presetName = "Init",
    };
    return description;
}

const EditorDescription& CExciterShell::Editor()
{
    using B = EditorRow::Builder;
    // The colour field carries the button's value here. The two Color buttons have controller 0
    // and values 0 and 1; the radio group with members 11 and 12 ties them to kColor.
    auto button = [](int controller, int y, int value, int id) {
        return EditorRow { .builder = B::Button,
            .controller = controller,
            .x = 167,
            .y = y,
            .colour = value,
            .id = id,
            .image = "fx_button_01",
            .behavior = GButton::kToggle };
    };
    static const EditorDescription editor {
        .width = 246,
        .height = 194,
        .slotCount = 17,
        .background = "fx_back_exciter",
        .rows = {
            { .builder = B::RSlider, .controller = kHarmonics, .x = 163, .y = 48, .colour = 2, .id = 9, .editId = 14 },
            { .builder = B::HSlider, .controller = kFrequency, .x = 14, .y = 152, .colour = 2, .id = 8, .editId = 13,
                .length = 131 },
            button(kInput, 12, 0, 10),
            button(0, 136, 0, 11),
            button(0, 159, 1, 12),
            { .builder = B::RadioGroup, .controller = kColor, .id = 16, .members = { 11, 12 } },
        },
    };
    return editor;
}

void CExciterShell::ApplyControllers(CExciter& kernel, const float* v)
{
    kernel.Coefficients(v[kFrequency], v[kColor], v[kHarmonics], v[kInput], m_fSampleRate);
}

long CExciterShell::Reset(long)
{
    // Clears the filters only; pending control changes wait for the next block.
    if (CExciter* kernel = GetKernel())
        kernel->Reset();
    return 1;
}

void CExciterShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    if (!background)
        return;
    GView::TInfo info;
    CREATE_INFO(info, kSlotGraph, 8, 37, 151, 99, true, true, true, true, false, false);
    auto* graph = new GFXGraphLine(background, info);
    if (!graph)
        throw GSysMemoryException();
    graph->SetImage(0, "fx_graph_exciter");
    // A border of 2 pixels on each side of the 151 by 99 view leaves a plot of 147 by 95.
    // OnIdleTime subtracts the same 4 pixels, so the two must change together.
    graph->SetGraphRect({ 2.0f, 2.0f, 2.0f + (151 - 4), 2.0f + (99 - 4) });
    graph->SetHorizontalOrigin(0.0f);
    // The origin lies on the plot's bottom line, which is why ResponseCurve returns 0 there and
    // negative values above it.
    graph->SetVerticalOrigin(99.0f - 4.0f);
}

void CExciterShell::OnSync(int controller, int)
{
    // Any real controller asks for a redraw, though only the frequency shapes the curve.
    // OnOpenEditor uses this path to get the first one.
    if (controller != 0)
        SetStatusBits(kRefresh);
}

void CExciterShell::ResponseCurve(float frequency, float rate, long width, long height, long* points)
{
    float a = 0.0f;
    float c = 0.0f;
    CExciter::SplitCoefficients(frequency, rate, a, c);
    for (long i = 0; i < width; ++i) {
        // Angular frequency per sample on a logarithmic axis: column 0 is 20 Hz, the middle about
        // 632 Hz, and the last column falls just short of 20 kHz.
        const double w = (40.0 * 3.14159265358979 / rate) * std::pow(10.0, 3.0 * double(i) / double(width));
        const float db = CExciter::Response(a, c, static_cast<float>(std::sin(w)), static_cast<float>(std::cos(w)));
        // Levels below the plot stay on its bottom line.
        const float y = static_cast<float>(5 - height) - 2.0f * db;
        // With height 95, 0 dB gives -90 and -20 dB gives -50; from -45 dB down the point is 0.
        // The test also catches an infinitely low level before the cast to long.
        points[i] = y > 0.0f ? 0 : static_cast<long>(y);
    }
}

void CExciterShell::OnIdleTime()
{
    if (!(GetStatus() & kRefresh))
        return;
    // Cleared before drawing, so a change that arrives meanwhile sets it again for the next idle
    // call. If no graph is found the request is dropped, and opening the editor raises a new one.
    ClearStatusBits(kRefresh);
    GView* found = nullptr;
    if (!GetRootView() || !GetRootView()->FindChild(kSlotGraph, &found))
        return;
    auto* graph = dynamic_cast<GFXGraphLine*>(found);
    if (!graph)
        return;
    // The split frequency straight from its controller: the kernel's coefficients belong to the render thread.
    float frequency = 1000.0f;
    // Without a controller the curve is drawn for 1000 Hz, the same frequency as the preset.
    if (CCTRLController* c = GetController(kFrequency))
        c->GetValue(frequency);
    const auto width = static_cast<long>(graph->GetFrame().Width() - 4);
    const auto height = static_cast<long>(graph->GetFrame().Height() - 4);
    // Sized to one point per column before ResponseCurve writes through the raw pointer.
    m_points.assign(static_cast<std::size_t>(width), 0);
    ResponseCurve(frequency, m_fSampleRate, width, height, m_points.data());
    graph->SetPoints(m_points.data(), width, 0);
    graph->Redraw();
}
