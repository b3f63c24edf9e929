/*
 * Computes a complex FFT in place, with the two directions differing only in the sign of the angle
 * handed to four. Setup must succeed first: it builds the table of swaps that four applies before
 * its log2(n) butterfly passes. Nothing is scaled, so Calc followed by ICalc returns the input
 * times n.
 */
#include "Harnix/DSP/CFFT.h"

#include "Strennic/Core/GSysMemoryException.h"

#include <cmath>
#include <new>
#include <utility>

long CFFT::Setup(long n)
{
    // Cleared first, so that a refused size or a failed allocation leaves size 0, which makes four
    // return at once.
    m_lSize = m_lSize2 = 0;
    m_bitReversal.clear();
    if (n < 1 || (n & (n - 1)) != 0 || n > (1l << 30))
        return -1;
    try {
        m_bitReversal.assign(static_cast<std::size_t>(2 * n), 0);
    } catch (const std::bad_alloc&) {
        throw GSysMemoryException();
    }
    long j = 1;
    for (long i = 1; i < 2 * n; i += 2) {
        // Only the lower index of a pair gets an entry, otherwise four would swap it back. For n =
        // 4 the sole entry is [3] = 5, exchanging points 1 and 2.
        if (j > i)
            m_bitReversal[static_cast<std::size_t>(i)] = j;
        long m = n;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }
    m_lSize = m_lSize2 = n;
    return 0;
}

void CFFT::Calc(float* data)
{
    m_pData = data;
    four(6.2831854820251465);
}

void CFFT::ICalc(float* data)
{
    m_pData = data;
    four(-6.2831854820251465);
}

void CFFT::four(double angle)
{
    float* data = m_pData;
    if (!data || m_lSize == 0)
        return;
    const long n = m_lSize;
    const long total = 2 * n;
    for (long i = 1; i < total; i += 2) {
        const long t = m_bitReversal[static_cast<std::size_t>(i)];
        if (t > i) {
            std::swap(data[i], data[t]);
            std::swap(data[i + 1], data[t + 1]);
        }
    }
    long mmax = 2;
    while (total > mmax) {
        const long step = 2 * mmax;
        const double theta = angle / static_cast<double>(mmax);
        const float s = static_cast<float>(std::sin(theta / 2.0));
        // This equals cos(theta) - 1 without the cancellation a direct subtraction suffers at
        // small angles; the rotation below adds it as an increment.
        const float wpr = -2.0f * s * s;
        const float wpi = static_cast<float>(std::sin(theta));
        float wr = 1.0f;
        float wi = 0.0f;
        for (long m = 1; m < mmax; m += 2) {
            for (long i = m; i <= total; i += step) {
                const long j = i + mmax;
                const float tr = wr * data[j] - wi * data[j + 1];
                const float ti = wr * data[j + 1] + wi * data[j];
                data[j] = data[i] - tr;
                data[j + 1] = data[i + 1] - ti;
                data[i] += tr;
                data[i + 1] += ti;
            }
            const float wtemp = wr;
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + wtemp * wpi);
        }
        mmax = step;
    }
}
