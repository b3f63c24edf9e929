/*
 * Applies a gain and a whole-sample delay to each channel through a ring buffer of its own. Setup
 * sizes the rings, Coefficients sets gain and delay, and OnProcess hands the block to the base,
 * which leads to Core for the sample loop.
 */
#include "Harnix/Tests/TestGainDelayKernel.h"

#include <algorithm>
#include <cmath>

long TestGainDelayKernel::Setup(long inputs, long outputs)
{
    if (inputs < 1 || inputs > 2)
        return -1001;
    if (outputs != inputs)
        return -1002;
    m_lNumInputs = static_cast<std::int32_t>(inputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    // One slot more than the longest delay: with 65 slots a delay of 64 reads the oldest sample,
    // not the one just written.
    for (auto& line : m_lines)
        line.assign(kMaxDelay + 1, 0.0f);
    m_bSetUp = true;
    return 0;
}

long TestGainDelayKernel::Coefficients(float gainDB, float delay, float polarity, float)
{
    long result = 0;
    const float g = std::clamp(gainDB, -24.0f, 12.0f);
    const float d = std::clamp(delay, 0.0f, static_cast<float>(kMaxDelay));
    if (g != gainDB || d != delay)
        result = 1005;
    m_fGain = std::pow(10.0f, g / 20.0f) * (polarity >= 0.5f ? -1.0f : 1.0f);
    m_lDelay = static_cast<long>(d);
    return result;
}

void TestGainDelayKernel::Reset()
{
    for (auto& line : m_lines)
        std::fill(line.begin(), line.end(), 0.0f);
}

long TestGainDelayKernel::OnProcess(SDXfer* in, SDXfer* out)
{
    if (!m_bSetUp)
        return 0;
    Independent_Channel_Processing(in, out);
    return in[0].frames;
}

void TestGainDelayKernel::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    std::vector<float>& line = m_lines[channel];
    const long size = static_cast<long>(line.size());
    long write = m_lWrite[channel];
    for (long i = 0; i < frames; ++i) {
        line[static_cast<std::size_t>(write)] = in[i * inStride] + 1e-10f;
        // Writing first lets a delay of 0 read the current sample. Adding size keeps the index
        // from going negative: (3 - 8 + 65) % 65 = 60.
        const long read = (write - m_lDelay + size) % size;
        out[i * outStride] = m_fGain * line[static_cast<std::size_t>(read)];
        write = (write + 1) % size;
    }
    m_lWrite[channel] = write;
}
