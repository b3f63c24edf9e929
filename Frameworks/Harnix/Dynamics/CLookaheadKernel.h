#pragma once
// What the look-ahead kernels with one loop for mono and stereo share (the
// limiter and the envelope shaper): one state record and one delay ring per
// channel, mono or stereo in as many channels out, and the two cores handing
// the block to the kernel's Run<1> (a channel of its own) or Run<2> (both
// channels through one record).
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/Dynamics/LookaheadMemory.h"
#include "Strennic/Core/GMemBlock.h"

#include <cstdint>

template <class Kernel> class CLookaheadKernel : public CBasicFX {
public:
    long RegionGate() const { return m_lRegionGate; }
    // The delay of the audio path in frames.
    long Lookahead() const { return m_lLookahead; }
    long RingLength() const { return m_lRingLength; }

    long OnProcess(SDXfer* in, SDXfer* out) override
    {
        if (!m_records.Get())
            return 0;
        Stereo_Or_Channel_Processing(in, out);
        return in[0].frames;
    }
    void Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel) override
    {
        if (channel < 0 || channel >= m_lNumInputs)
            return;
        static_cast<Kernel*>(this)->template Run<1>(&in, &inStride, &out, &outStride, frames, channel);
    }
    void Core(float* inL, long inLStride, float* inR, long inRStride, float* outL, long outLStride, float* outR,
        long outRStride, long frames, float) override
    {
        float* in[2] = { inL, inR };
        float* out[2] = { outL, outR };
        const long inStride[2] = { inLStride, inRStride };
        const long outStride[2] = { outLStride, outRStride };
        static_cast<Kernel*>(this)->template Run<2>(in, inStride, out, outStride, frames, 0);
    }
    using CBasicFX::Core;

protected:
    // One or two inputs, as many outputs, records of recordBytes and rings of
    // ringLength frames; throws GSysMemoryException when the memory cannot be
    // had.
    long SetUpMemory(long inputs, long outputs, unsigned long recordBytes, long ringLength)
    {
        if (inputs != 1 && inputs != 2)
            return kErrInputs;
        if (outputs != inputs)
            return kErrOutputs;
        dynamics::AllocateLookaheadMemory(m_records, recordBytes, m_rings, outputs, ringLength);
        m_lRingLength = static_cast<std::int32_t>(ringLength);
        m_lNumInputs = static_cast<std::int32_t>(inputs);
        m_lNumOutputs = static_cast<std::int32_t>(outputs);
        return 0;
    }
    void ClearMemory() { dynamics::ClearLookaheadMemory(m_records, m_rings); }
    void* RecordMemory() const { return m_records.Get(); }
    float* Ring(long channel) const { return static_cast<float*>(m_rings.Get()) + channel * m_lRingLength; }

    std::int32_t m_lRingLength = 0;
    std::int32_t m_lLookahead = 0;
    std::int32_t m_lRegionGate = 0;

private:
    GMemBlock m_records;
    GMemBlock m_rings;
};
