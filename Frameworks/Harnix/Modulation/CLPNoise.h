#pragma once
// Low-pass filtered noise: a 16-bit additive generator through a state-variable
// low-pass, its draws taken at an input gain. Each generator carries its own
// seed, so instances never share or disturb a process-wide random state.
#include <cstdint>

class CLPNoise {
public:
    explicit CLPNoise(std::uint32_t seed = 1);

    // Starts the generator's words and its filter anew from a seed.
    void Seed(std::uint32_t seed);
    // The filter's frequency coefficient itself, and its resonance (damping = 1 / Q).
    void SetCutoff(float frequency) { m_fFrequency = frequency; }
    void SetQ(float q) { m_fDamping = 1.0f / q; }
    float GetDamping() const { return m_fDamping; }
    // The gain the draws enter the filter at. A level that makes up for the filter's bandwidth belongs here,
    // not on the output: the filter then holds noise of that level whatever its cutoff, and a new cutoff
    // goes on from it instead of scaling what the old one held.
    void SetInputGain(float gain) { m_fInputGain = gain; }

    // One step; answers damping × low.
    float GetSample()
    {
        Step();
        return m_fDamping * m_fLow;
    }
    // Writes count + 1 values of low × gain × √damping: the caller provides room for them.
    void CalcNoise(long count, float* output, float gain);
    // One step; answers the low-pass state.
    float Step()
    {
        const unsigned i = m_uIndex;
        const unsigned j = (i + 1) & 7u;
        m_uIndex = static_cast<std::uint16_t>(j);
        m_uWords[i] = static_cast<std::uint16_t>(m_uWords[i] + m_uWords[j]);
        const float x = (static_cast<float>(static_cast<std::int16_t>(m_uWords[j])) + 0.5f) / 32768.0f * m_fInputGain;
        m_fLow += m_fFrequency * m_fBand;
        const float high = x - m_fLow - m_fDamping * m_fBand;
        m_fBand += m_fFrequency * high;
        return m_fLow;
    }

private:
    std::uint16_t m_uIndex = 0;
    std::uint16_t m_uWords[8] {};
    float m_fBand = 0.0f;
    float m_fLow = 0.0f;
    float m_fFrequency = 1.0f;
    float m_fDamping = 1.0f;
    float m_fInputGain = 1.0f;
};
