/*
 * Fills the noise generator's eight words and clears its filter from one seed, then writes blocks
 * in which each value is one Step of generator and filter, scaled by the gain and the root of the
 * damping.
 */
#include "Harnix/Modulation/CLPNoise.h"

#include <cmath>

namespace {
// The draws of a small linear congruential generator, 15 bits each as a C library's rand gives them.
class Draws {
public:
    explicit Draws(std::uint32_t seed)
        : m_state(seed)
    {
    }
    std::uint16_t Next()
    {
        m_state = m_state * 1103515245u + 12345u;
        return static_cast<std::uint16_t>((m_state >> 16) & 0x7fffu);
    }

private:
    std::uint32_t m_state;
};
} // namespace

CLPNoise::CLPNoise(std::uint32_t seed) { Seed(seed); }

void CLPNoise::Seed(std::uint32_t seed)
{
    Draws draws(seed);
    m_uIndex = 0;
    m_fBand = m_fLow = 0.0f;
    m_uWords[0] = draws.Next();
    draws.Next();
    // One odd word keeps the words from all being even or zero, which their sums could not leave.
    m_uWords[1] = 1;
    m_uWords[2] = draws.Next();
    m_uWords[3] = draws.Next();
    for (int k = 4; k < 8; ++k)
        m_uWords[k] = draws.Next();
}

void CLPNoise::CalcNoise(long count, float* output, float gain)
{
    const float scale = gain * std::sqrt(m_fDamping);
    for (long i = 0; i <= count; ++i)
        output[i] = Step() * scale;
}
