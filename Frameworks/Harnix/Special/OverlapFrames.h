#pragma once
// The short-time spectrum scheme of the spectral kernels: per channel two
// streams of 1024-sample frames half a frame apart, each handed over whole for
// processing in place every 1024 samples, and read out again cross-faded with
// Hann weights that sum to the output scale. A sample comes out 1024 samples
// after it went in.
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"

#include <memory>

class OverlapFrames {
public:
    static constexpr long kFrame = 1024;
    static constexpr long kHalf = kFrame / 2;
    // One frame of complex points addressed from index 1, as CFFT takes them.
    static constexpr long kFloats = 2 * kFrame + 1;
    static constexpr long kWindow = 2 * kFrame;

    enum : long { kErrInputs = CBasicFX::kErrInputs, kErrOutputs = CBasicFX::kErrOutputs };

    // 0 for one or two inputs with as many outputs, else the kernels' status for the layout.
    static long LayoutStatus(long inputs, long outputs);
    // Cleared states for the channels, each with `extra` floats of the kernel's own;
    // throws GSysMemoryException when memory runs out.
    void Allocate(long channels, long extra);
    // Clears the frames and the kernel's floats and starts every channel at position 0.
    void Clear();
    bool Ready() const { return m_channels != nullptr; }
    float* Extra(long channel) { return m_extra.get() + channel * m_extraCount; }
    const float* Extra(long channel) const { return m_extra.get() + channel * m_extraCount; }

    // Fills window with 2048 Hann weights (entry i = (0.5 − 0.5 cos(2π i ÷ 2048)) × scale).
    static void HannWindow(float* window, float scale);

    // Runs a block of one channel. process(frame, stream) gets the full frame of stream 0 (A)
    // or 1 (B), complex points from index 1, and replaces it by the frame to read out.
    template <class Process>
    void Run(long channel, const float* window, float scale, const float* in, long inStride, float* out, long outStride,
        long frames, Process process)
    {
        Channel& c = m_channels[channel];
        float* a = c.a;
        float* b = c.b;
        long n = c.position;
        for (long i = 0; i < frames; ++i) {
            const long m = (n + kHalf) & (kFrame - 1);
            const float h = window[2 * n + 1];
            const float y = a[2 * n + 1] * h + b[2 * m + 1] * (scale - h);
            const float x = in[i * inStride] + harnix::kGuard;
            out[i * outStride] = y;
            a[2 * n + 1] = x;
            a[2 * n + 2] = 0.0f;
            b[2 * m + 1] = x;
            b[2 * m + 2] = 0.0f;
            if (++n == kFrame) {
                process(a, 0);
                n = 0;
            }
            if (m + 1 == kFrame)
                process(b, 1);
        }
        c.position = n;
    }

private:
    struct Channel {
        float a[kFloats];
        float b[kFloats];
        long position;
    };
    std::unique_ptr<Channel[]> m_channels;
    std::unique_ptr<float[]> m_extra;
    long m_count = 0;
    long m_extraCount = 0;
};
