/*
 * Spreads a mono source over five speakers of a six-channel output by the angle and distance of
 * its (x, y) position. SetParameter reads the position and mute from the owner, works out one
 * target gain per channel and raises mRampPending; Process takes the flag and ramps to those gains
 * over one block, or scales with fixed gains when nothing changed. Input that is not mono bypasses
 * the gains and is copied channel by channel, obeying only mute.
 */
#include "Mixer/Units/SurroundPanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Mixer/Units/AUSurroundPanner.h"
#include "Mixer/VectorKernels/VectorKernels.h"

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The coordinates' range; NaN would spread into every gain.
double sanitized(AudioUnitParameterValue value) { return std::isnan(value) ? 0.0 : std::clamp(value, -1.0f, 1.0f); }
} // namespace

const double SurroundPanner::SPEAKER_ANGLES[kChannels]
    = { 2.0 * kPi / 3.0, kPi / 3.0, kPi / 2.0, -1.0, 7.0 * kPi / 6.0, 11.0 * kPi / 6.0 };

// The speaker at 120 degrees has neighbours at 210 and 90 degrees, hence 90 and 30 degrees in the
// first row. These widths must be updated together with SPEAKER_ANGLES.
const double SurroundPanner::SPEAKER_ADJACENCY_ANGLES[kChannels][2] = {
    { kPi / 2.0, kPi / 6.0 },
    { kPi / 6.0, kPi / 2.0 },
    { kPi / 6.0, kPi / 6.0 },
    { -1.0, -1.0 },
    { 2.0 * kPi / 3.0, kPi / 2.0 },
    { kPi / 2.0, 2.0 * kPi / 3.0 },
};

Panner* SurroundPanner::Create()
{
    auto* panner = new SurroundPanner;
    // Until SetParameter runs with an owner, each speaker passes the source at full level and the
    // low-frequency channel stays silent.
    for (UInt32 c = 0; c < kChannels; ++c) {
        Float32 gain = SPEAKER_ANGLES[c] == -1.0 ? 0.0f : 1.0f;
        panner->mCurrentGains[c] = gain;
        panner->mTargetGains[c].store(gain);
    }
    return panner;
}

double SurroundPanner::CoordinatesToAngle(double x, double y)
{
    // The centre has no direction; 0 serves because the spread there covers the whole circle.
    if (x == 0.0 && y == 0.0)
        return 0.0;
    // The angle is first found within one quadrant, then mirrored by the signs: (-1, 1) gives q =
    // 45 degrees and returns 135. Testing x for 0 avoids the division.
    double q = x == 0.0 ? kPi / 2.0 : std::atan(std::fabs(y) / std::fabs(x));
    if (x >= 0.0 && y >= 0.0)
        return q;
    if (x < 0.0 && y >= 0.0)
        return kPi - q;
    if (x < 0.0)
        return kPi + q;
    return kTwoPi - q;
}

double SurroundPanner::AngleBetweenAngles(double a, double b)
{
    // Takes the shorter way round, so 330 and 30 degrees are 60 apart, not 300. Both angles must
    // already lie within 0 to 2 pi, which AddAngleToAngle ensures for the edges.
    double lo = std::min(a, b), hi = std::max(a, b);
    return std::min(hi - lo, lo + kTwoPi - hi);
}

double SurroundPanner::AddAngleToAngle(double a, double b)
{
    double sum = a + b;
    while (sum > kTwoPi)
        sum -= kTwoPi;
    while (sum < 0.0)
        sum += kTwoPi;
    return sum;
}

void SurroundPanner::SetParameter(AudioUnitParameterID, AudioUnitParameterValue)
{
    // Without an owner there is no position to read, so the gains stay as they are. The owner must
    // hold the new values before this call.
    if (!mOwner)
        return;
    double x = sanitized(mOwner->RealtimeValue(0));
    double y = sanitized(mOwner->RealtimeValue(1));
    // A muted track must be silent in a surround mix too.
    mMute.store(mOwner->RealtimeValue(2) != 0.0f);

    double a = CoordinatesToAngle(x, y);
    Float32 r = std::sqrt(Float32(x * x + y * y));
    // The source covers an arc centred on a: the full circle at r = 0, a single point at r = 1.
    double spread = (1.0 - r) * kTwoPi;
    double half = spread * 0.5;
    std::array<double, kChannels> targets {};
    double total = 0.0;
    for (UInt32 i = 0; i < kChannels; ++i) {
        double alpha = SPEAKER_ANGLES[i];
        if (alpha == -1.0)
            continue;
        if (AngleBetweenAngles(alpha, a) < half) {
            targets[i] = 1.0;
        } else {
            // A speaker outside the arc fades linearly with its distance from an arc edge,
            // reaching 0 at the adjacency width; the larger of the two results counts.
            for (int k = 0; k < 2; ++k) {
                double edge = AddAngleToAngle(a, k == 0 ? half : -half);
                double d2 = AngleBetweenAngles(alpha, edge);
                double adjacency = SPEAKER_ADJACENCY_ANGLES[i][k];
                if (d2 < adjacency && 1.0 - d2 / adjacency > targets[i])
                    targets[i] = 1.0 - d2 / adjacency;
            }
        }
        total += targets[i];
    }
    // Dividing by the total before the square root makes the squared gains add up to 1, so power
    // stays constant as the source moves. At (0, 1) the centre speaker weighs 1 and its two
    // neighbours 2/3 each, giving gains of about 0.65, 0.53 and 0.53.
    bool mute = mMute.load();
    for (UInt32 i = 0; i < kChannels; ++i) {
        // No speaker in reach leaves every gain at 0 instead of dividing by it.
        double gain = SPEAKER_ANGLES[i] == -1.0 || total <= 0.0 || mute ? 0.0 : std::sqrt(targets[i] / total);
        mTargetGains[i].store(Float32(gain));
    }
    mRampPending.store(true);
}

void SurroundPanner::Process(
    const AudioBufferList& input, UInt32 inputChannels, AudioBufferList& output, UInt32 outputChannels, UInt32 frames)
{
    UInt32 channels = std::min(outputChannels, kChannels);
    if (inputChannels != 1) {
        bool mute = mMute.load();
        for (UInt32 c = 0; c < outputChannels; ++c) {
            AudioBuffer& out = output.mBuffers[c];
            if (c < inputChannels && !mute)
                std::memcpy(
                    out.mData, input.mBuffers[c].mData, std::min(out.mDataByteSize, input.mBuffers[c].mDataByteSize));
            else
                std::memset(out.mData, 0, out.mDataByteSize);
        }
        return;
    }
    const auto* x = static_cast<const Float32*>(input.mBuffers[0].mData);
    if (mRampPending.exchange(false)) {
        std::array<Float32, kChannels> targets;
        for (UInt32 c = 0; c < kChannels; ++c)
            targets[c] = mTargetGains[c].load();
        if (mHasRendered.load() && frames > 0) {
            for (UInt32 c = 0; c < channels; ++c) {
                auto* out = static_cast<Float32*>(output.mBuffers[c].mData);
                Float32 step = (targets[c] - mCurrentGains[c]) / Float32(frames);
                Float32 g = mCurrentGains[c];
                // The gain is used before it is stepped, so 0 to 1 over 4 frames gives 0, 0.25,
                // 0.5, 0.75, and the next block starts at exactly 1.
                for (UInt32 k = 0; k < frames; ++k) {
                    out[k] = x[k] * g;
                    g = g + step;
                }
            }
            mCurrentGains = targets;
            return;
        }
        mCurrentGains = targets;
    }
    for (UInt32 c = 0; c < channels; ++c)
        VectorScaleCopy(x, static_cast<Float32*>(output.mBuffers[c].mData), std::int32_t(frames), mCurrentGains[c]);
}
