/*
 * Copies the first input channel or silences it when muted: SetParameter posts a target gain and a
 * flag, and Process takes the flag and moves the current gain.
 */
#include "Mixer/Units/MonoPanner.h"

#include <algorithm>
#include <cstring>

Panner* MonoPanner::Create() { return new MonoPanner; }

void MonoPanner::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value)
{
    if (id != 2)
        return;
    mTargetGain.store(value != 0.0f ? 0.0f : 1.0f);
    // Raised after the target is stored, so a Process that takes the flag reads this target or a
    // newer one.
    mRampPending.store(true);
}

void MonoPanner::Process(const AudioBufferList& input, UInt32, AudioBufferList& output, UInt32, UInt32 frames)
{
    const auto* in = static_cast<const Float32*>(input.mBuffers[0].mData);
    auto* out = static_cast<Float32*>(output.mBuffers[0].mData);
    if (mRampPending.exchange(false)) {
        Float32 target = mTargetGain.load();
        // Unmuting over 4 frames applies 0.25, 0.5, 0.75 and 1; before the first render the gain
        // jumps.
        if (mHasRendered.load() && target != mCurrentGain && frames > 0) {
            Float32 step = (target - mCurrentGain) / Float32(frames);
            Float32 gain = mCurrentGain;
            for (UInt32 i = 0; i < frames; ++i) {
                gain = gain + step;
                out[i] = in[i] * gain;
            }
            mCurrentGain = target;
            return;
        }
        mCurrentGain = target;
    }
    if (mCurrentGain == 0.0f)
        std::fill_n(out, frames, 0.0f);
    else if (in != out)
        std::memcpy(out, in, frames * sizeof(Float32));
}
