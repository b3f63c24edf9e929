/*
 * Takes the de-esser's six controllers along two separate paths. ApplyControllers gives them to
 * the kernel, while OnSync reads them again and computes a second set of filters, m_display, from
 * which it draws both responses. Each redraw recomputes both curves, whichever controller changed,
 * and opening the editor uses the same path for the first drawing. Only the activity light takes
 * its state from the kernel, at the idle tick.
 */
#include "Harnix/Dynamics/Shells/CDeEsserShell.h"

#include "Harnix/Dynamics/Shells/DynamicsViews.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Graphs/GFXGraphLine.h"
#include "Strennic/Views/GBaseView.h"

#include <cmath>
#include <vector>

const EffectDescription& CDeEsserShell::Description()
{
    using Kind = ControllerRow::Kind;
    // The rows follow the controller enum from 1 and the preset has a leading value for index 0,
    // so its −3 is the suppression and the two 6000 are the frequencies. The Monitor entries must
    // keep the order of DeEsserFilters::Monitor, because the entry's number is the value passed
    // on: "Sens." is 3 and selects kMonitorActivity.
    static const EffectDescription description {
        .info = { "DeEsser", "DeEsser", 160, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Dynamic" },
        .controllers = {
            // The suppression control runs from 0 dB down to its deepest cut.
            Ranged({ .name = "Supression", .shortName = "Sup", .unit = "dB", .steps = 40, .format = "%2.1f", .last = 3 },
                { DeEsserFilters::kSuppression.maximum, DeEsserFilters::kSuppression.minimum }),
            LinearRow("Sensivity", "Sens", "%", DeEsserFilters::kSensitivity, 100),
            LogRow("Sup.-Frequency", "SupFrq", "Hz", DeEsserFilters::kFrequency, 30),
            LogRow("Detector-Frequency", "DetFrq", "Hz", DeEsserFilters::kFrequency, 30),
            LinearRow("Smoothing", "Smooth", "ms", DeEsserFilters::kSmoothing, 100),
            { .kind = Kind::Menu, .name = "Monitor", .shortName = "Monitr",
                .entries = { { "OFF" }, { "Det." }, { "Sup." }, { "Sens." } } },
        },
        .preset = { 0.0f, -3.0f, 50.0f, 6000.0f, 6000.0f, 10.0f, 0.0f },
        .presetName = "Ess Weg",
    };
    return description;
}

const EditorDescription& CDeEsserShell::Editor()
{
    using B = EditorRow::Builder;
    // The two response graphs are not among these rows; OnCreateEditor adds them under the ids 20
    // and 21, which the slot count of 22 still covers.
    static const EditorDescription editor {
        .width = 328,
        .height = 259,
        .slotCount = 22,
        .background = "fx_back_deesser",
        .rows = {
            { .builder = B::RSlider, .controller = kDetectorFrequency, .x = 10, .y = 35, .colour = 2, .id = 8,
                .editId = 13 },
            { .builder = B::RSlider, .controller = kSensivity, .x = 10, .y = 131, .colour = 2, .id = 9, .editId = 14 },
            { .builder = B::RSlider, .controller = kSupFrequency, .x = 244, .y = 35, .colour = 1, .id = 10,
                .editId = 15 },
            { .builder = B::RSlider, .controller = kSupression, .x = 244, .y = 131, .colour = 1, .id = 11,
                .editId = 16 },
            { .builder = B::HSlider, .controller = kSmoothing, .x = 92, .y = 218, .colour = 3, .id = 12, .editId = 17,
                .length = 131 },
            { .builder = B::PopupMenu, .controller = kMonitor, .x = 20, .y = 232, .id = 18,
                .popup = { .width = 48,
                    .height = 12,
                    .menuLeft = 0,
                    .menuTop = 0,
                    .menuWidth = 48,
                    .menuHeight = 12,
                    .textColour = GetFxColor(2),
                    .fontSize = 11.0f,
                    .offsetX = 0,
                    .offsetY = 12,
                    .imageNumber = -1 } },
            { .builder = B::Button, .x = 294, .y = 229, .colour = 0, .id = kActivityLight, .image = "fx_button_09",
                .behavior = GButton::kIndicator },
        },
    };
    return editor;
}

long CDeEsserShell::SetUpKernel(CDeEsser& kernel) { return kernel.Setup(m_lNumInputs, m_lNumOutputs); }

void CDeEsserShell::ApplyControllers(CDeEsser& kernel, const float* v)
{
    kernel.Coefficients(v[kSupression], v[kSensivity], v[kSupFrequency], v[kDetectorFrequency], v[kSmoothing],
        v[kMonitor], m_fSampleRate);
}

void CDeEsserShell::OnCreateEditor()
{
    GView* background = BuildEditor(Editor());
    // Both graphs are found again by their ids in OnSync. They share one size, and OnSync relies
    // on that: it takes the number of points from the detector's frame and uses it for both.
    dynamics::CreateLineGraph(background,
        { .id = kDetectorGraph,
            .x = 86,
            .y = 7,
            .width = 152,
            .height = 84,
            .tracking = true,
            .image = "fx_graph_deesser_01",
            .graphRect = { 2.0f, 2.0f, 148.0f, 80.0f },
            .horizontalOrigin = 0.0f,
            .verticalOrigin = 80.0f });
    dynamics::CreateLineGraph(background,
        { .id = kCutGraph,
            .x = 88,
            .y = 119,
            .width = 152,
            .height = 84,
            .tracking = true,
            .image = "fx_graph_deesser_02",
            .graphRect = { 2.0f, 2.0f, 148.0f, 80.0f },
            .horizontalOrigin = 0.0f,
            .verticalOrigin = 7.0f });
}

void CDeEsserShell::OnSync(int controller, int)
{
    if (controller == 0 || !GetRootView())
        return;
    // Indexed by controller number, so element 0 stays unused and the array needs kMonitor + 1
    // elements.
    float v[kMonitor + 1] {};
    for (int i = kSupression; i <= kMonitor; ++i)
        CtrlGetValue(i, v[i]);
    // The filters are set from all six values before any view is looked up, as Response below
    // reads only what Set left in m_display.
    m_display.Set(v[kSupression], v[kSensivity], v[kSupFrequency], v[kDetectorFrequency], v[kSmoothing], v[kMonitor],
        m_fSampleRate);

    GView* detectorView = nullptr;
    GView* cutView = nullptr;
    // The curves are drawn as a pair: if either view is missing or is no line graph, neither is
    // touched.
    if (!GetRootView()->FindChild(kDetectorGraph, &detectorView) || !GetRootView()->FindChild(kCutGraph, &cutView))
        return;
    auto* detector = dynamic_cast<GFXGraphLine*>(detectorView);
    auto* cut = dynamic_cast<GFXGraphLine*>(cutView);
    if (!detector || !cut)
        return;
    // The 4 pixels are the margin around the graph rectangle, 2 on each side: a frame of 152 × 84
    // leaves 148 points and a height of 80.
    const long width = detector->GetFrame().Width() - 4;
    const long height = detector->GetFrame().Height() - 4;
    std::vector<long> band(static_cast<std::size_t>(width));
    std::vector<long> cutting(static_cast<std::size_t>(width));
    for (long i = 0; i < width; ++i) {
        // 200 Hz to 20 kHz, logarithmically.
        const double frequency = std::pow(10.0, static_cast<double>(i) * 2.0 / static_cast<double>(width));
        // The power runs from 1 to just under 100 and the constant is 2π × 200, so w is the angle
        // per sample. With 148 points, i = 0 stands for 200 Hz, i = 74 for 2 kHz and the last, i =
        // 147, for about 19.4 kHz.
        const double w = frequency * 1256.637061436 / static_cast<double>(m_fSampleRate);
        const auto s = static_cast<float>(std::sin(w));
        const auto s2 = static_cast<float>(std::sin(2.0 * w));
        const auto c = static_cast<float>(std::cos(w));
        const auto c2 = static_cast<float>(std::cos(2.0 * w));
        // Four units per dB, with the sign turned so that a louder response gives a smaller
        // number. At a height of 80, 0 dB becomes −70 and −10 dB becomes −30.
        band[static_cast<std::size_t>(i)]
            = static_cast<long>(static_cast<float>(10 - height) - 4.0f * m_display.Response(0, s, s2, c, c2));
        // Three units per dB from a zero line at 0 dB: a response of −20 dB becomes 60. The cast
        // drops the fraction.
        cutting[static_cast<std::size_t>(i)] = static_cast<long>(-3.0f * m_display.Response(1, s, s2, c, c2));
    }
    detector->SetPoints(band.data(), width, 0);
    cut->SetPoints(cutting.data(), width, 0);
    detector->Redraw();
    cut->Redraw();
}

void CDeEsserShell::OnIdleTime()
{
    // The light is looked up at each tick and is null when there is no such control; the kernel
    // can be absent too.
    if (GControl* light = GetControl(kActivityLight); light && GetKernel())
        light->SetControlPos(GetKernel()->GetActivity() ? 1 : 0);
}
