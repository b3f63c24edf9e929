/*
 * Passes the controllers to the kernel for the sound and to a response object for the drawing, so
 * the curve needs nothing from the render thread.
 */
#include "Harnix/Dynamics/Shells/CCompanderShell.h"

#include "Harnix/Dynamics/Shells/DynamicsViews.h"
#include "Strennic/Graphs/GFXGraphLine.h"

long CCompanderShell::SetUpKernel(CCompressor& kernel)
{
    const long result = kernel.Setup(m_lNumInputs, m_lNumOutputs);
    kernel.SetKeyInput(2);
    return result;
}

void CCompanderShell::ApplyCurve(CCompressor& kernel, const float* v)
{
    kernel.Coefficients(v[kThreshold], v[kRatio], v[kAttack], v[kRelease], v[kGain], v[kSoftknee], v[kPeakRms],
        v[kAutoGain], 0.0f, v[kOutputClip], m_fSampleRate);
}

GFXGraphLine* CCompanderShell::CreateGraph(GView* background)
{
    m_pGraph = dynamics::CreateTransferGraph(background, kGraphId);
    return m_pGraph;
}

void CCompanderShell::RedrawCurve()
{
    // Updated even without an editor, since GetResponse hands the curve out; GetGraph answers null
    // then.
    m_response.Update(*this);
    if (GFXGraphLine* graph = GetGraph()) {
        graph->SetPoints(m_response.Points().data(), CompressorResponse::kGraphPoints, 0);
        graph->Redraw();
    }
}
