/*
 * Runs three filters in series: the high shelf reads the input and writes the output, and the
 * other two then work on that output in place. Coefficients designs all three and sets the flags
 * that OnProcess checks in each block.
 */
#include "Harnix/EQ/C3BandEQ.h"

long C3BandEQ::Setup(long inputs, long outputs)
{
    return m_highShelf.Setup(inputs, outputs) + m_mid.Setup(inputs, outputs) + m_lowShelf.Setup(inputs, outputs);
}

long C3BandEQ::Reset()
{
    m_highShelf.Reset();
    m_mid.Reset();
    m_lowShelf.Reset();
    return 0;
}

void C3BandEQ::Coefficients(float highFrequency, float highGain, float midFrequency, float midGain, float midQ,
    float lowFrequency, float lowGain, float rate)
{
    m_lMidUsed = midGain != 0.0f ? 1 : 0;
    m_lLowShelfUsed = lowGain != 0.0f ? 1 : 0;
    m_highShelf.Coefficients(highFrequency, highGain, 1, rate);
    m_mid.Coefficients(midFrequency, midGain, midQ, rate, 1);
    m_lowShelf.Coefficients(lowFrequency, lowGain, 1, rate);
}

long C3BandEQ::OnProcess(SDXfer* in, SDXfer* out)
{
    const long position = m_lProcessPosition;
    // Runs even at 0 dB, since it alone carries the input to the output.
    m_highShelf.Process(in, out, position);
    if (m_lMidUsed)
        m_mid.Process(out, out, position);
    if (m_lLowShelfUsed)
        m_lowShelf.Process(out, out, position);
    return in[0].frames;
}
