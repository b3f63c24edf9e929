/*
 * Carries the work the two room reverb shells have in common: feeding the kernel and keeping the
 * room picture and balance readout in step with their controls. ApplyControllers asks the derived
 * class's Map for the settings, which in turn starts from SharedSettings. On the editor side,
 * OnCreateEditor builds the views and OnOpenEditor runs OnSync once for each of the two controls
 * it handles.
 */
#include "Harnix/Reverb/Shells/CRoomReverbShell.h"

#include "Harnix/Distortion/Shells/DistortionViews.h"
#include "Harnix/Modulation/Shells/ModulationEditors.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Core/GImgPlane.h"
#include "Strennic/Graphs/GFXTrevant.h"

namespace {
// A value no room shape has, so that the first synchronisation renders the room.
constexpr float kNoShape = 10.0f;
} // namespace

long CRoomReverbShell::SetUpKernel(CKelborVerb& kernel)
{
    return kernel.Setup(m_lNumInputs, m_lNumOutputs, m_fSampleRate);
}

CKelborVerb::Settings CRoomReverbShell::SharedSettings(const float* v)
{
    // The low band, High Cut and Diffusion are not set here; each Map fills them in. The sample
    // rate is added by ApplyControllers.
    CKelborVerb::Settings settings;
    settings.mix = v[kMix];
    settings.preDelay = v[kPredelay];
    settings.initialDelay = v[kInitialDelay];
    settings.roomSize = v[kRoomsize];
    settings.reverbTime = v[kReverbtime];
    settings.density = v[kDensity];
    settings.balance = v[kBalance];
    settings.spread = v[kSpread];
    // The cast cuts off any fraction, so 4.9 selects shape 4; the row's four steps from 3 to 7
    // fall on whole numbers.
    settings.roomShape = static_cast<long>(v[kRoomShape]);
    settings.stereoBasis = v[kStereoBasis];
    return settings;
}

void CRoomReverbShell::ApplyControllers(CKelborVerb& kernel, const float* values)
{
    CKelborVerb::Settings settings = Map(values);
    settings.sampleRate = m_fSampleRate;
    kernel.Coefficients(settings);
    SetRegionGate(kernel.RegionGate());
}

void CRoomReverbShell::OnCreateEditor()
{
    // Without a kernel the editor is built as not stereo.
    const bool stereo = GetKernel() && GetKernel()->GetSrc() == 2;
    GView* background = modulationeditors::BuildChannelEditor(
        *this, GetEditorDescription(), stereo, kStereoBasis, "fx_graph_disable_03");
    m_pRoomGraph = distortion::CreatePlaneGraph(background,
        { .id = m_room.graphId,
            .x = m_room.x,
            .y = m_room.y,
            .width = m_room.width,
            .height = m_room.height,
            .tracking = true,
            .size = m_room.size,
            .image = m_room.image,
            .parameters = { { 0, m_room.shapeParameter }, { 1, 0.97f }, { 2, 0.19f }, { 3, 1.0f }, { 4, -0.58f },
                { 7, 0.5f }, { 9, -36.0f }, { 20, -1.0f }, { 37, 0.5f }, { 39, -0.72f } },
            .light = GImgLight(137.0f, 45.0f, 256.0f, 1.5f, 0.2f),
            .colour = { 255, 158, 120, 242 } });
    // Overwrites the shapeParameter passed just above. Left at 3, for example, it would equal the
    // value of a slider at position 0, and OnSync would return without rendering.
    m_pRoomGraph->GetFactory().SetPlaneParam(0, kNoShape);
}

void CRoomReverbShell::OnOpenEditor()
{
    OnSync(kRoomShape, 0);
    OnSync(kBalance, 0);
}

void CRoomReverbShell::OnSync(int controller, int)
{
    if (controller == kRoomShape) {
        GFXTrevant* graph = GetRoomGraph();
        const GControl* shape = GetControl(m_room.shapeControl);
        if (!graph || !shape)
            return;
        GImgFactory& factory = graph->GetFactory();
        // Slider positions count from 0 while shapes start at 3, so position 2 is shape 5.
        const auto value = static_cast<float>(shape->GetControlPos(0) + 3);
        // Rendering is skipped when the plane already has this shape, so repeated synchronisations
        // cost little.
        if (!factory.GetPlane() || factory.GetPlane()->Val(0) == value)
            return;
        factory.SetPlaneParam(0, value);
        graph->Render(0, true);
        graph->Redraw(0, 0);
    } else if (controller == kBalance) {
        modulationeditors::ShowFirstLfoShare(*this, m_room.balanceControl, kBalanceReadout);
    }
}
