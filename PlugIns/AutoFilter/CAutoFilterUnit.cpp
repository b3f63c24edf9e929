/*
 * Runs each channel through four filter stages in series and feeds the clipped output of the last
 * back, one sample late, into the first. ProcessBufferLists turns the two parameters into
 * coefficients once per block and applies them to the channel's own record in m_records. Those
 * records carry the ladder from block to block, so the sound is continuous across calls until
 * Initialize clears them.
 */
#include "AutoFilter/CAutoFilterUnit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kClipKnee = 1.4142135623730951;

constexpr CAutoFilterUnit::Parameter kParameters[] = {
    { CAutoFilterUnit::kCutoff, "cutoff freq [%]", 63.0f },
    { CAutoFilterUnit::kResonance, "resonance [%]", 78.0f },
};

} // namespace

CAutoFilterUnit::Coefficients CAutoFilterUnit::CoefficientsFor(float cutoff, float resonance, float rate)
{
    // The exponent reaches 100 * 0.00825707085 * 3 = 2.4771, and 10 to that power is 300, so the
    // cutoff runs from 60 Hz to 18 kHz in equal ratios.
    const float e = cutoff * 0.00825707085f;
    const float fc = 60.0f * std::pow(10.0f, 3.0f * e);
    const float fn = std::min(2.0f * fc / rate, 1.0f);
    const float q = 3.6f * fn - 1.6f * fn * fn - 1.0f;
    // With g at half of q + 1, a stage passes DC at 2g / (1 + q) = 1 whatever the cutoff.
    const float g = (q + 1.0f) * 0.5f;
    // The resonance feedback grows as the cutoff falls: the factor is 1 at g = 1 and nears 4 as g
    // nears 0.
    const float scale = std::exp((1.0f - g) * 1.386249f);
    return { g, q, resonance * 0.0095f * scale, fc };
}

CAutoFilterUnit::CAutoFilterUnit(ComponentInstance instance)
    : PlugInUnit(instance, kParameters, kMaximumRate)
{
}

CAutoFilterUnit::~CAutoFilterUnit() = default;

OSStatus CAutoFilterUnit::Initialize()
{
    for (Record& record : m_records)
        record = Record {};
    return noErr;
}

OSStatus CAutoFilterUnit::ProcessBufferLists(
    AudioUnitRenderActionFlags&, const AudioBufferList& in, AudioBufferList& out, UInt32 frames)
{
    const Coefficients k = CoefficientsFor(Percent(kCutoff), Percent(kResonance), static_cast<float>(GetSampleRate()));
    for (Record& record : m_records) {
        record.g = k.g;
        record.q = k.q;
    }
    // Only the channels that have a record are filtered, whatever the lists hold.
    const UInt32 channels = std::min({ in.mNumberBuffers, out.mNumberBuffers, kMaxChannels });
    const UInt32 bytes = frames * sizeof(float);
    for (UInt32 c = 0; c < channels; ++c) {
        const auto* x = static_cast<const float*>(in.mBuffers[c].mData);
        auto* y = static_cast<float*>(out.mBuffers[c].mData);
        if (!x || !y || in.mBuffers[c].mDataByteSize < bytes || out.mBuffers[c].mDataByteSize < bytes)
            return kAudioUnitErr_TooManyFramesToProcess;
        Record s = m_records[c];
        for (UInt32 i = 0; i < frames; ++i) {
            const float u = BoundedInput(x[i]) - k.r * s.y4;
            const float y1 = s.g * (u + s.u) - s.q * s.y1;
            const float y2 = s.g * (y1 + s.y1) - s.q * s.y2;
            const float y3 = s.g * (y2 + s.y2) - s.q * s.y3;
            const float v = s.g * (y3 + s.y3) - s.q * s.y4;
            // The cubic v - v³/6 rises only up to √2, where it peaks at 2√2/3; beyond, it would turn back
            // through 0 at √6 and feed the resonance an ever larger sample of the wrong sign. It holds its peak.
            const double wide = std::clamp(static_cast<double>(v), -kClipKnee, kClipKnee);
            s.y4 = static_cast<float>(wide - wide * wide * wide * 0.16666667);
            s.u = u;
            s.y1 = y1;
            s.y2 = y2;
            s.y3 = y3;
            y[i] = s.y4;
        }
        m_records[c] = s;
    }
    return noErr;
}
