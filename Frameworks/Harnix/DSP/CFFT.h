#pragma once
// In-place radix-2 complex FFT of a fixed power-of-two size over interleaved
// floats addressed from index 1 (point k at [2k+1], [2k+2] of the pointer passed).
#include <vector>

class CFFT {
public:
    CFFT() = default;
    virtual ~CFFT() = default;

    // Answers 0; a size that is not a power of two from 1 to 2^30 is refused with -1
    // and leaves the transform unusable.
    long Setup(long n);
    // Forward transform, exp(+2 pi i jk / n), unscaled; does nothing before Setup.
    void Calc(float* data);
    // Inverse transform, exp(-2 pi i jk / n), unscaled.
    void ICalc(float* data);
    void four(double angle);

    long GetSize() const { return m_lSize; }

private:
    long m_lSize = 0;
    long m_lSize2 = 0;
    float* m_pData = nullptr;
    std::vector<long> m_bitReversal;
};
