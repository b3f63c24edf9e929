/*
 * Connects three controllers to the gain-and-delay kernel. Setup creates the kernel and the
 * controllers, each controller change pushes all values into the kernel, and each block is passed
 * on to it. Delay moves arrive through ControlChange once the output has faded out.
 */
#include "Harnix/Tests/TestGainDelayShell.h"

#include "Harnix/Controllers/CCTRLController.h"

const EffectDescription& TestGainDelayShell::Description()
{
    using Kind = ControllerRow::Kind;
    static const EffectDescription description{
        .info = {"Test Gain Delay", "TstGnDly", 900, 10, 0, 0, 0, "Helper"},
        .controllers = {
            {.kind = Kind::Linear, .name = "Gain", .shortName = "Gain", .unit = "dB", .minimum = -24.0f,
                .maximum = 12.0f, .steps = 72, .plusSign = true},
            {.kind = Kind::Linear, .name = "Delay", .shortName = "Dly", .unit = "smp", .minimum = 0.0f,
                .maximum = 64.0f, .steps = 64},
            {.kind = Kind::Menu, .name = "Polarity", .shortName = "Pol", .entries = {{"Normal"}, {"Invert", "Inv"}}},
        },
        .preset = {0.0f, -6.0f, 8.0f, 0.0f},
        .presetName = "Default",
    };
    return description;
}

TestGainDelayShell::TestGainDelayShell() { Description().ApplyInfo(*this); }

long TestGainDelayShell::OnSetup()
{
    m_kernel = std::make_unique<TestGainDelayKernel>();
    m_kernel->MyHost(this);
    // The result is kept until the end, so the controllers exist even when the kernel refuses the
    // channel counts.
    const long result = m_kernel->Setup(m_lNumInputs, m_lNumOutputs);
    Description().BuildControllers(*this);
    // Must follow BuildControllers, which creates the controller used here.
    GetController(kDelay)->SetMuteRequired();
    return result;
}

void TestGainDelayShell::OnExecute(bool)
{
    if (m_kernel)
        m_kernel->Process(m_pCurrentInputs, m_pCurrentOutputs, m_lProcessPosition);
}

// The argument only goes to the base, so null will do: the kernel gets all three values afresh,
// whichever one moved.
void TestGainDelayShell::ControllerChange(CCTRLController* controller)
{
    CPROCFXPlugIn::ControllerChange(controller);
    if (!m_kernel)
        return;
    float values[4] = {};
    for (int i = 1; i < 4; ++i)
        if (CCTRLController* c = GetController(i))
            c->GetValue(values[i]);
    m_kernel->Coefficients(values[1], values[2], values[3], m_fSampleRate);
    // Read back from the kernel, so the reported latency is the clamped, whole-sample delay
    // actually in use.
    m_lProcessDelay = m_kernel->GetDelay();
    SetRegionGate(m_lProcessDelay);
}

void TestGainDelayShell::ControlChange(long index)
{
    // Only the muted controller arrives here, from the block that has faded out.
    if (index == kDelay)
        ControllerChange(nullptr);
}

long TestGainDelayShell::Reset(long)
{
    if (m_kernel)
        m_kernel->Reset();
    return CPROCFXPlugIn::Reset(0);
}
