/*
 * Turns the controller values into gains, a step count and one of six loop variants, then runs
 * samples through the chosen loop. Coefficients makes that choice, RunVariant dispatches on it
 * once per call, and Run carries each channel's part-filled window in its record. The editor's
 * graph takes the same path, fed from a sine table that all instances share. Setup must come
 * before Core, since it allocates the records and sets the channel count.
 */
#include "Harnix/Distortion/CBitcrusher.h"

#include "Harnix/DSP/KernelMath.h"
#include "Harnix/Distortion/ChannelRecords.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using harnix::ClampArgument;

namespace {

std::mutex s_tableLock;
// Shared by all instances and guarded by s_tableLock: the first constructor builds it and the last
// destructor frees it.
float* s_sine = nullptr;
long s_instances = 0;

} // namespace

CBitcrusher::CBitcrusher()
{
    std::lock_guard lock(s_tableLock);
    if (s_instances == 0) {
        s_sine = new float[kGraphSamples];
        for (long i = 0; i < kGraphSamples; ++i)
            s_sine[i] = static_cast<float>(std::sin(static_cast<double>(i) * 6.28318530718 / 134.0));
    }
    ++s_instances;
}

CBitcrusher::~CBitcrusher()
{
    std::lock_guard lock(s_tableLock);
    if (--s_instances == 0) {
        delete[] s_sine;
        s_sine = nullptr;
    }
}

const float* CBitcrusher::SineTable()
{
    // The lock covers reading the pointer, not later use of the table, so a caller must keep an
    // instance alive while it reads.
    std::lock_guard lock(s_tableLock);
    return s_sine;
}

long CBitcrusher::Instances()
{
    std::lock_guard lock(s_tableLock);
    return s_instances;
}

long CBitcrusher::Setup(long inputs, long outputs)
{
    if (const long refused = distortion::CheckChannels(inputs, outputs))
        return refused;
    distortion::AllocateRecords(m_records, outputs, sizeof(ChannelRecord));
    m_lNumInputs = static_cast<std::int32_t>(outputs);
    m_lNumOutputs = static_cast<std::int32_t>(outputs);
    // These defaults, 12 bits with clip mode 1, select kClipReduced.
    Coefficients(6.0f, 0.0f, 1.0f, 12.0f, 1.0f);
    return 0;
}

long CBitcrusher::Reset()
{
    distortion::Clear(m_records);
    return 0;
}

long CBitcrusher::Coefficients(float drive, float clipLevel, float clipMode, float resolution, float downsampling)
{
    bool clamped = false;
    drive = ClampArgument(drive, kDrive, clamped);
    clipLevel = ClampArgument(clipLevel, kClipLevel, clamped);
    clipMode = ClampArgument(clipMode, kClipMode, clamped);
    resolution = ClampArgument(resolution, kResolution, clamped);
    downsampling = ClampArgument(downsampling, kDownsampling, clamped);
    m_fDrive = std::pow(10.0f, drive / 20.0f);
    m_fClip = std::pow(10.0f, clipLevel / 20.0f);
    // The cast drops the fraction, so 3.7 becomes 3. Clamping keeps the factor at 1 or more, which
    // the division below relies on.
    m_lFactor = static_cast<std::int32_t>(downsampling);
    m_fInverseFactor = 1.0f / static_cast<float>(m_lFactor);
    // 12 bits give 2^11 = 2048 steps per unit.
    m_fSteps = std::ldexp(1.0f, static_cast<int>(resolution - 1.0f));
    m_fInverseSteps = 1.0f / m_fSteps;
    const auto mode = static_cast<std::int32_t>(clipMode);
    // Mode 2 gives variant 1 (kWrap) at 24 bits and factor 1, and otherwise variant 4
    // (kWrapReduced).
    m_lVariant = m_lFactor == 1 && static_cast<long>(resolution) == 24 ? mode - 1 : mode + 2;
    // Run tests the counter for equality with the factor. A counter of 20 kept from a factor of 40
    // would already be past a new factor of 4 and miss it.
    Reset();
    m_lGraphFlag = 1;
    return clamped ? long(kClamped) : 0l;
}

// The shapes are defined a level (wrap) or two (fold) at a time; the remainder of a division lands where
// those steps lead, at once and without the rounding each step adds (at +50 dB of drive a step at a time took
// a thousand per sample).
float CBitcrusher::Wrap(float x, float level)
{
    if (x > level) {
        // With level 1, 2.5 wraps to 0.5. An exact multiple such as 2 leaves 0 and is put at the
        // level instead.
        x = std::fmod(x, level);
        if (x == 0.0f)
            x = level;
    } else if (x < -level) {
        x = std::fmod(x, level);
        if (x == 0.0f)
            x = -level;
    }
    return x;
}

float CBitcrusher::Fold(float x, float level)
{
    if (x > level) {
        // The shape repeats every two levels. With level 1, 1.3 folds back to 0.7, while 2.3
        // leaves 0.3 and needs no fold.
        x = std::fmod(x, 2.0f * level);
        if (x > level)
            x = std::fabs(x - 2.0f * level);
    } else if (x < -level) {
        x = std::fmod(x, 2.0f * level);
        if (x < -level)
            x = -std::fabs(x + 2.0f * level);
    }
    return x;
}

// V is fixed at compile time, so the per-sample loop holds no test of the variant.
template <long V>
void CBitcrusher::Run(
    const float* in, long inStride, float* out, long outStride, long frames, ChannelRecord& record) const
{
    float accumulator = record.accumulator;
    float held = record.held;
    long counter = record.counter;
    const float drive = m_fDrive;
    const float level = m_fClip;
    const long factor = m_lFactor;
    for (long i = 0; i < frames; ++i) {
        float x = (in[i * inStride] + harnix::kGuard) * drive;
        if constexpr (V == kClip || V == kClipReduced) {
            if (x > level)
                x = level;
            if (x < -level)
                x = -level;
        } else if constexpr (V == kWrap || V == kWrapReduced) {
            x = Wrap(x, level);
        } else {
            x = Fold(x, level);
        }
        if constexpr (V >= kClipReduced) {
            accumulator += x;
            if (++counter == factor) {
                // Adding 1 makes the mean non-negative, so that + 0.5 and the cast round to
                // nearest for either sign. At 2048 steps a mean of 0.3 gives 2662.9, step 2662,
                // and is held as about 0.2998.
                const float mean = accumulator * m_fInverseFactor + 1.0f;
                const auto step = static_cast<long>(mean * m_fSteps + 0.5f);
                held = static_cast<float>(step) * m_fInverseSteps - 1.0f;
                accumulator = 0.0f;
                counter = 0;
            }
            // The frame that completes a window already puts out its mean. With factor 4, frames 0
            // to 2 repeat the old value and frames 3 to 6 the new one.
            out[i * outStride] = held;
        } else {
            out[i * outStride] = x;
        }
    }
    // Saves the unfinished window: 64 frames at factor 40 leave a count of 24 for the next block.
    record = { accumulator, held, static_cast<std::int32_t>(counter) };
}

void CBitcrusher::RunVariant(
    const float* in, long inStride, float* out, long outStride, long frames, ChannelRecord& record) const
{
    switch (m_lVariant) {
    case kClip:
        return Run<kClip>(in, inStride, out, outStride, frames, record);
    case kWrap:
        return Run<kWrap>(in, inStride, out, outStride, frames, record);
    case kFold:
        return Run<kFold>(in, inStride, out, outStride, frames, record);
    case kClipReduced:
        return Run<kClipReduced>(in, inStride, out, outStride, frames, record);
    case kWrapReduced:
        return Run<kWrapReduced>(in, inStride, out, outStride, frames, record);
    default:
        return Run<kFoldReduced>(in, inStride, out, outStride, frames, record);
    }
}

long CBitcrusher::OnProcess(SDXfer* in, SDXfer* out) { return distortion::ProcessChannels(*this, m_records, in, out); }

void CBitcrusher::Core(float* in, long inStride, float* out, long outStride, long frames, float, long channel)
{
    // A refused call leaves the output buffer as it was.
    if (channel < 0 || channel >= m_lNumOutputs || !in || !out)
        return;
    RunVariant(in, inStride, out, outStride, frames, Records()[channel]);
}

long CBitcrusher::GetGraphic(long* points, long count)
{
    const float* sine = SineTable();
    if (!sine)
        return 1;
    if (!m_graph)
        m_graph = std::make_unique<float[]>(kGraphSamples);
    // Until Coefficients has run there are no settings to show, and the graph is the plain sine.
    if (m_lGraphFlag) {
        // On a copy of channel 0's window, which stays as the render thread leaves it.
        ChannelRecord record = m_records.Get() ? Records()[0] : ChannelRecord {};
        RunVariant(sine, 1, m_graph.get(), 1, kGraphSamples, record);
    } else {
        std::copy(sine, sine + kGraphSamples, m_graph.get());
    }
    std::fill(points, points + std::max(count, 0l), 0l);
    for (long i = 0; i < std::min(count, kGraphSamples); ++i)
        points[3 + i] = static_cast<long>(m_graph[static_cast<std::size_t>(i)] * -55.0f + 0.5f);
    return 0;
}
