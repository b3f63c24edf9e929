/*
 * Measures a stereo signal while audio runs and shows the result in an editor refreshed by
 * polling. OnExecute hands the current buffers to m_measurement, and OnIdleTime reads bar heights,
 * clip states and the readout back from that same object. Listen carries clicks the other way and
 * clears what the measurement holds, and the lights follow at a later idle call. The bars are
 * reached through m_pBars, the other controls through their slots.
 */
#include "Harnix/Dynamics/Shells/CLevelmeterShell.h"

#include "Harnix/Dynamics/DynamicsMath.h"
#include "Harnix/Dynamics/Shells/PeakReadout.h"
#include "Harnix/Editors/ControlBinding.h"
#include "Harnix/Editors/EditorViews.h"
#include "Strennic/Controls/GImageButton.h"
#include "Strennic/Controls/GLevelMeter.h"
#include "Strennic/Core/GString.h"
#include "Strennic/Core/GSysMemoryException.h"
#include "Strennic/Drawing/GFont.h"
#include "Strennic/Drawing/GFxColor.h"
#include "Strennic/Views/GBaseView.h"
#include "Strennic/Views/GPicture.h"

#include <cmath>
#include <string>

namespace {

using editorviews::Info;
using editorviews::Made;

} // namespace

const EffectDescription& CLevelmeterShell::Description()
{
    static const EffectDescription description {
        .info = { "Levelmeter", "Levelmeter", 255, 10, CPROCPlugIn::kFlagEditor, 0, 0, "Dynamic" },
        .ioConfigs = { { 2, 2 } },
        .preset = { 0.0f },
        .presetName = "init",
    };
    return description;
}

const EditorDescription& CLevelmeterShell::Editor()
{
    static const EditorDescription editor {
        .width = 52, .height = 283, .slotCount = kSlotCount, .background = "fx_back_levelmeter_01"
    };
    return editor;
}

CLevelmeterShell::CLevelmeterShell()
    : CFXGraphPlugIn(Editor())
{
    Description().ApplyInfo(*this);
    Reset(0);
}

long CLevelmeterShell::OnSetup()
{
    Description().BuildControllers(*this);
    return 0;
}

long CLevelmeterShell::Reset(long)
{
    m_measurement.ResetMeters();
    return 1;
}

void CLevelmeterShell::OnExecute(bool) { m_measurement.Measure(m_pCurrentInputs, m_pCurrentOutputs); }

void CLevelmeterShell::OnCreateEditor()
{
    GPicture* background
        = CreateBackground(m_lIdOffset == 0 ? "fx_back_levelmeter_01" : "fx_back_levelmeter_02", true, 0, 0);
    if (!background)
        throw GSysMemoryException();
    GView* parent = background;
    // Idle updates skip null bars, so clearing both pointers first keeps those of a previous
    // editor from being used if building stops midway.
    m_pBars[0] = m_pBars[1] = nullptr;

    // The clip lights; a click anywhere on a bar's column acts on its light.
    const struct {
        unsigned long slot;
        long x;
        GGeoRect<long> click;
    } lights[2] = { { kSlotClipLeft, 11, { 7, 7, 27, 275 } }, { kSlotClipRight, 30, { 25, 7, 45, 275 } } };
    for (int c = 0; c < 2; ++c) {
        auto* light
            = Made(new GImageButton(parent, Info(lights[c].slot, lights[c].x, 43, 12, 4, true), GButton::kToggle));
        light->SetImage(2, "fx_b_03_13");
        light->SetImage(1, "fx_b_01_13");
        light->SetImage(0, "fx_b_01_13");
        // Takes the state already measured, so a clip that is still held when the editor opens
        // shows at once.
        light->SetControlPos(Clipped(c) ? 1 : 0);
        light->SetClickRect(lights[c].click);
        light->AddListener(this);
        m_ppControls[lights[c].slot] = light;
    }
    // The bars carry slot 0 and stay out of m_ppControls; OnIdleTime finds them through m_pBars
    // instead.
    for (int c = 0; c < 2; ++c) {
        auto* bar = Made(new GLevelMeter(parent, Info(0, c == 0 ? 11 : 30, 52, 11, 217, false), kBarRange));
        bar->SetImage(0, "fx_graph_levelmeter");
        m_pBars[c] = bar;
    }
    auto* readout = Made(new PeakReadout(parent, Info(kSlotReadout, 7, 17, 37, 12, true)));
    readout->SetFont(GFont::sFixed);
    readout->SetTextColor(GFxBlue);
    readout->SetAlignment(4);
    readout->SetSize(11.0f);
    readout->AddListener(this);
    m_ppControls[kSlotReadout] = readout;
}

void CLevelmeterShell::Listen(GMessage& message)
{
    m_lastMessage = message;
    GSync(this, message, m_ppControls, m_ulSlots, false);
    // The message kind is the slot it came from. Either light clears through the same call, which
    // takes no channel, whereas the readout clears the hold only when the message's flag is set.
    if (message.kind == static_cast<long>(kSlotClipLeft) || message.kind == static_cast<long>(kSlotClipRight))
        m_measurement.ClearClipLights();
    else if (message.kind == static_cast<long>(kSlotReadout) && message.flag)
        m_measurement.ClearHold();
}

void CLevelmeterShell::OnIdleTime()
{
    if (!GetRootView())
        return;
    // The subtraction needs the two clip slots to be consecutive, left first: 8 gives channel 0
    // and 9 gives channel 1.
    for (unsigned long slot : { kSlotClipLeft, kSlotClipRight })
        if (GControl* light = GetControl(slot))
            light->SetControlPos(Clipped(static_cast<int>(slot - kSlotClipLeft)) ? 1 : 0);
    // Values run opposite to level: a display of 0 gives 217, one of 100 gives 117, and one of 217
    // or more is held at 1.
    for (int c = 0; c < 2; ++c)
        if (GLevelMeter* bar = m_pBars[c])
            bar->SetValue(std::max(kBarRange - Meter(c).GetDisplay(), 1l), true);
    // Formatting and redrawing wait for a reported change, so idle calls without one leave the
    // text alone.
    if (m_measurement.TakeReadoutChange()) {
        if (GControl* readout = GetControl(kSlotReadout)) {
            GString text;
            text.Assign(static_cast<double>(Readout()), 1, false);
            readout->SetControlValueText((std::string(text.Get()) + " dB").c_str());
            readout->Redraw();
        }
    }
}
