#pragma once
// What the shells of "Distortion" and "Overdrive" share: three controllers
// (Drive, Tone, Output) that become the drive shaper's coefficients, and an
// editor whose shaded graph follows the Drive fader and the Tone knob. The two
// effects differ only in their data and in the few numbers of their Look.
#include "Harnix/Distortion/Shells/DistortionViews.h"
#include "Harnix/PlugIn/CGraphEffectShell.h"
#include "Strennic/Controls/GControl.h"
#include "Strennic/Graphs/GFXTrevant.h"

template <class Kernel> class CDriveShaperShell : public CGraphEffectShell<Kernel> {
public:
    enum : int { kDrive = 1, kTone, kOutput };
    enum : long { kDriveControl = 10, kOutputControl = 14 };

    // How the graph follows the Drive position p and the Tone position q (both 0 … 1).
    struct Look {
        long toneControl;
        GRGB colour;
        float initialDepth; // plane parameter 52 before the first idle tick
        float depthPerDrive; // parameter 52 = depthPerDrive × p
        float sheenBase; // parameter 46 = sheenBase − sheenPerTone × q
        float sheenPerTone;
    };

    CDriveShaperShell(const EffectDescription& description, const EditorDescription& editor, const Look& look)
        : CGraphEffectShell<Kernel>(description, editor)
        , m_look(look)
    {
    }

    void OnCreateEditor() override
    {
        GView* background = this->BuildEditor(this->GetEditorDescription());
        m_pGraph = distortion::CreatePlaneGraph(background,
            { .id = 0,
                .x = 103,
                .y = 15,
                .width = 63,
                .height = 63,
                .size = 63,
                .image = "fx_graph_overdrive",
                .parameters
                = { { 0, 1.0f }, { 1, 0.09f }, { 2, 0.34f }, { 3, 1.0f }, { 4, -1.0f }, { 5, 0.0f }, { 9, -57.6f },
                    { 20, 1.0f }, { 22, 1.0f }, { 46, 0.88f }, { 50, 1.0f }, { 52, m_look.initialDepth } },
                .light = { 137.0f, 45.0f, 256.0f, 1.5f, 0.2f },
                .colour = m_look.colour,
                .render = true });
    }

    void OnOpenEditor() override { OnSync(1, 0); }

    void OnSync(int controller, int) override
    {
        if (controller >= kDrive && controller <= kOutput)
            this->SetStatusBits(distortion::kStatusRedraw);
    }

    void OnIdleTime() override
    {
        if (!GetGraph() || !distortion::TakeRedraw(*this))
            return;
        const float p = Position(kDriveControl);
        const float q = Position(m_look.toneControl);
        GImgFactory& factory = m_pGraph->GetFactory();
        factory.SetPlaneParam(52, m_look.depthPerDrive * p);
        factory.SetPlaneParam(2, 0.4f - 0.12f * p);
        factory.SetPlaneParam(50, 1.0f - q);
        factory.SetPlaneParam(46, m_look.sheenBase - m_look.sheenPerTone * q);
        factory.SetPlaneParam(9, 300.0f * q - 55.0f);
        m_pGraph->Render(0, true);
    }

    GFXTrevant* GetGraph() const { return this->GetRootView() ? m_pGraph : nullptr; }

protected:
    long SetUpKernel(Kernel& kernel) override { return kernel.Setup(this->m_lNumInputs, this->m_lNumOutputs); }
    void ApplyControllers(Kernel& kernel, const float* v) override
    {
        kernel.Coefficients(v[kDrive], v[kTone], v[kOutput], this->m_fSampleRate);
    }

private:
    // A control's position as a share of its travel; 0 without the control.
    float Position(long id)
    {
        GControl* control = this->GetControl(static_cast<unsigned long>(id));
        if (!control || control->GetControlMaxPos(0) <= control->GetControlMinPos(0))
            return 0.0f;
        return static_cast<float>(control->GetControlPos(0)) / static_cast<float>(control->GetControlMaxPos(0));
    }

    Look m_look;
    GFXTrevant* m_pGraph = nullptr;
};
