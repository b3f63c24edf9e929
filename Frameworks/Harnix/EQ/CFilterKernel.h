#pragma once
// What the EQ filter kernels share: per-channel state allocated in Setup,
// cleared by Reset (and a running glide landed on its design, too, by
// StartFromRest) and mended when a sample that is no number got into it;
// independent processing of one or two channels; the tail they report; the
// clamping of their design arguments; and the cached magnitude curve that
// editors chain over the graph's points.
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/KernelMath.h"
#include "Harnix/EQ/CoefficientSet.h"
#include "Strennic/Core/GMemBlock.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

class CFilterKernel : public CBasicFX {
public:
    enum : long {
        kNoGraphMemory = 1,
        kErrPointCount = 1001,
    };
    // The lowest and highest rate a design is made for.
    static constexpr float kMinRate = harnix::kLowestRate;
    static constexpr float kMaxRate = harnix::kHighestRate;
    // Designs stay below the Nyquist frequency, where the bilinear formulas turn over.
    static constexpr float kHighestDesignRatio = 0.49f;
    static constexpr double kPi = 3.14159265359;

    // The controls the equalizers offer, which the kernels' ranges are made of.
    // Every full-range frequency control (a narrower one is declared by its kernel).
    static constexpr ParameterRange kFrequencyRange { 20.0f, 20000.0f };
    // The gains of ParEQ, Brosk EQ, Varnet EQ and the shelf effects.
    static constexpr ParameterRange kGainRange { -18.0f, 18.0f };
    // The three-band Rull EQ's gains, which cut deeper.
    static constexpr ParameterRange kDeepCutGainRange { -30.0f, 18.0f };
    // The Q-Factors of ParEQ and of Brosk EQ's middle bands.
    static constexpr ParameterRange kQRange { 0.1f, 10.0f };

    long Reset();
    // Clears the states and lands a running glide on its design: a filter that starts over on a signal it did
    // not hear (a band's other type switched in) has nothing to glide from.
    long StartFromRest()
    {
        LandGlide();
        return Reset();
    }
    long RegionGate() const { return m_lTailLength; }
    long OnProcess(SDXfer* in, SDXfer* out) override;
    using CBasicFX::Core;

    // Holds value within [low, high] (a value that is no number becomes fallback) and sets
    // status to code when it had to change it.
    static float Limit(float value, float low, float high, float fallback, long code, long& status)
    {
        if (value >= low && value <= high)
            return value;
        status = code;
        if (std::isnan(value))
            return fallback;
        return value > high ? high : low;
    }
    static float Limit(float value, ParameterRange range, float fallback, long code, long& status)
    {
        return Limit(value, range.minimum, range.maximum, fallback, code, status);
    }

    // cos w / sin w in double precision, kept in single.
    static float Cotangent(double w) { return static_cast<float>(std::cos(w) / std::sin(w)); }
    // The one-pole glide of a coefficient (KernelMath.h): its rate, its length and where it heads.
    static float GlideRate(float seconds, float rate) { return harnix::GlideRate(seconds, rate); }
    static std::int32_t GlideLength(float seconds, float rate) { return harnix::GlideLength(seconds, rate); }
    static float GlideAim(float start, float target, float k, long steps)
    {
        return harnix::GlideAim(start, target, k, steps);
    }

protected:
    CFilterKernel() = default;

    // Ends a running glide on the design it heads for.
    virtual void LandGlide() = 0;

    // Allocates bytesPerChannel of zeroed state per channel; -1001 and -1002 leave the kernel as it was.
    long SetUpStates(long inputs, long outputs, std::size_t bytesPerChannel);
    bool HasStates() const { return m_states.Get() != nullptr; }
    bool ValidChannel(long channel) const { return HasStates() && channel >= 0 && channel < m_lNumInputs; }
    template <class T> T* States(long channel) const
    {
        return reinterpret_cast<T*>(static_cast<char*>(m_states.Get()) + channel * m_bytesPerChannel);
    }
    // Starts a channel's block on the glide every channel shares (see StartChannel). A design that
    // passes the signal as it is (coefficient `index` at `unity`, no glide running) copies the block,
    // the state left as it was, and answers false: the kernel has nothing more to do.
    template <class T>
    bool StartFiltering(float* in, long inStride, float* out, long outStride, long frames, long channel,
        BasicCoefficientSet<T>& current, BasicCoefficientSet<T>& blockStart, int index, T unity)
    {
        if (!ValidChannel(channel))
            return false;
        StartChannel(channel, current, blockStart);
        if (current.count == 0 && current.c[index] == unity) {
            CBasicFX::Core(in, inStride, out, outStride, frames, 0.0f, channel);
            return false;
        }
        return true;
    }
    // The timeline has not moved past its start: a new design then applies at once.
    bool AtTimelineStart() const { return m_lProcessPosition == 0; }

    // A new design for the graph: the cached curve must be computed again.
    void NewDesign()
    {
        m_lDesigned = 1;
        m_lGraphValid = 0;
    }
    bool IsDesigned() const { return m_lDesigned != 0; }

    // out[i] = in[i] x the kernel's linear magnitude at point i, from the cache or from
    // magnitude(i) (which reads the point table) after a new design.
    template <class Magnitude> long Respond(const float* in, float* out, long points, Magnitude magnitude)
    {
        if (points < 0)
            return kErrPointCount;
        if (m_graph.empty()) {
            try {
                m_graph.assign(static_cast<std::size_t>(points), 1.0f);
            } catch (const std::bad_alloc&) {
                return kNoGraphMemory;
            }
            m_lGraphLength = static_cast<std::int32_t>(points);
        } else if (points != m_lGraphLength) {
            return kErrPointCount;
        }
        if (!m_lDesigned) {
            for (long i = 0; i < points; ++i)
                out[i] = in[i];
            return 0;
        }
        if (!m_lGraphValid) {
            for (long i = 0; i < points; ++i)
                m_graph[static_cast<std::size_t>(i)] = magnitude(i);
            m_lGraphValid = 1;
        }
        for (long i = 0; i < points; ++i)
            out[i] = in[i] * m_graph[static_cast<std::size_t>(i)];
        return 0;
    }

    std::int32_t m_lTailLength = 0;

private:
    GMemBlock m_states;
    std::size_t m_bytesPerChannel = 0;
    std::int32_t m_lGraphLength = 0;
    std::int32_t m_lGraphValid = 0;
    std::int32_t m_lDesigned = 0;
    std::vector<float> m_graph;
};
