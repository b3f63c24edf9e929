/*
 * Pans a mono or stereo input across two output channels through four gains, one for each path
 * from input to output. SetParameter turns pan, gain and mute into target gains and raises
 * mRampPending; Process takes the flag and moves to the targets across one block, and with no
 * change pending hands fixed gains to a vector kernel. Targets and flag are atomics shared by both
 * sides, while mCurrentGains belongs to Process alone.
 */
#include "Mixer/Units/StereoCrossPanner.h"

#include <algorithm>
#include <cmath>

#include "Mixer/VectorKernels/VectorKernels.h"

Panner* StereoCrossPanner::Create()
{
    auto* panner = new StereoCrossPanner;
    // The targets start at zero, so these calls are what brings the four paths to 1, 1, 0, 0
    // before the first block.
    panner->SetParameter(0, 0.0f);
    panner->SetParameter(1, 1.0f);
    panner->SetParameter(2, 0.0f);
    return panner;
}

void StereoCrossPanner::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    // A pan outside [-1, 1] would take square roots of negative numbers, and NaN would reach the device.
    if (id == 0)
        mPan.store(std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f));
    else if (id == 1)
        mGain.store(std::isnan(value) ? 0.0f : value);
    else if (id == 2)
        mMute.store(value != 0.0f);

    Float32 p = mPan.load();
    Float32 ll = 1.0f, rr = 1.0f, lr = 0.0f, rl = 0.0f;
    if (p < 0.0f) {
        rr = std::sqrt(p + 1.0f);
        rl = std::sqrt(-p);
    } else if (p > 0.0f) {
        ll = std::sqrt(1.0f - p);
        lr = std::sqrt(p);
    }
    // Keeps the two gains feeding one output at a sum of at most 1, before mGain applies. Pan -0.5
    // gives ll 1 and rl 0.707, which become 0.586 and 0.414, while rr stays at 0.707.
    if (ll + rl > 1.0f) {
        Float32 sum = ll + rl;
        ll /= sum;
        rl /= sum;
    }
    if (rr + lr > 1.0f) {
        Float32 sum = rr + lr;
        rr /= sum;
        lr /= sum;
    }
    Float32 gain = mMute.load() ? 0.0f : mGain.load();
    mTargetGains[kLeftToLeft].store(ll * gain);
    mTargetGains[kRightToRight].store(rr * gain);
    mTargetGains[kLeftToRight].store(lr * gain);
    mTargetGains[kRightToLeft].store(rl * gain);
    // Raised last, so the Process call that takes the flag sees these four targets.
    mRampPending.store(true);
}

void StereoCrossPanner::Reset()
{
    // While this is false, Process jumps to the targets instead of ramping from the gains used
    // before the reset.
    mHasRendered.store(false);
    mRampPending.store(true);
}

void StereoCrossPanner::Process(
    const AudioBufferList& input, UInt32 inputChannels, AudioBufferList& output, UInt32, UInt32 frames)
{
    const auto* inL = static_cast<const Float32*>(input.mBuffers[0].mData);
    const auto* inR = inputChannels == 2 ? static_cast<const Float32*>(input.mBuffers[1].mData) : inL;
    auto* outL = static_cast<Float32*>(output.mBuffers[0].mData);
    auto* outR = static_cast<Float32*>(output.mBuffers[1].mData);

    if (mRampPending.exchange(false)) {
        std::array<Float32, 4> targets;
        for (int i = 0; i < 4; ++i)
            targets[i] = mTargetGains[i].load();
        bool ramp = mHasRendered.load() && targets != mCurrentGains && frames > 0;
        std::array<Float32, 4> gains = mCurrentGains;
        mCurrentGains = targets;
        if (ramp) {
            std::array<Float32, 4> steps;
            for (int i = 0; i < 4; ++i)
                steps[i] = (targets[i] - gains[i]) / Float32(frames);
            for (UInt32 k = 0; k < frames; ++k) {
                // Stepping before use brings the last frame to the target: 0 to 1 over 4 frames
                // gives 0.25, 0.5, 0.75, 1. Rounding does not build up over blocks, because
                // mCurrentGains already holds the exact targets.
                for (int i = 0; i < 4; ++i)
                    gains[i] = gains[i] + steps[i];
                Float32 l = inL[k], r = inR[k];
                if (inputChannels == 2) {
                    outL[k] = l * gains[kLeftToLeft] + r * gains[kRightToLeft];
                    outR[k] = r * gains[kRightToRight] + l * gains[kLeftToRight];
                } else {
                    outL[k] = l * gains[kLeftToLeft];
                    outR[k] = l * gains[kRightToRight];
                }
            }
            return;
        }
    }
    // The four gains go in the order of the Path enum, which is the kernel's a, b, c, d.
    if (inputChannels == 2)
        VectorCrossStereoPan(inL, inR, outL, outR, std::int32_t(frames), mCurrentGains[kLeftToLeft],
            mCurrentGains[kRightToRight], mCurrentGains[kLeftToRight], mCurrentGains[kRightToLeft]);
    else
        VectorMonoToStereoPan(
            inL, outL, outR, std::int32_t(frames), mCurrentGains[kLeftToLeft], mCurrentGains[kRightToRight]);
}
