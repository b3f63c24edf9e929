/*
 * Scales or mutes each channel's samples in place, then records their peak. Parameter calls store
 * gain and mute in the kernels' atomics, Process picks them up at its next buffer, and the peak
 * travels back through another atomic when a meter ID is read. A changed gain is ramped over one
 * buffer instead of jumping.
 */
#include "Mixer/Units/AUMeter.h"

#include <algorithm>
#include <cstring>

#include "Mixer/Units/UnitParameterInfo.h"
#include "Mixer/VectorKernels/VectorKernels.h"

AUMeter::AUMeter(ComponentInstance instance)
    : AUInlineEffectBase(instance)
{
    std::strcpy(GetUnitName(), "AUMeter");
    for (AudioUnitParameterID id = 0; id < kMeteredChannels; ++id)
        Globals()->SetParameter(id, 0.0f);
    Globals()->SetParameter(kGainParameter, 1.0f);
    Globals()->SetParameter(kMuteParameter, 0.0f);
}

AUMeter::~AUMeter() = default;

std::unique_ptr<AUKernelBase> AUMeter::NewKernel() { return std::make_unique<AUMeterKernel>(); }

OSStatus AUMeter::GetParameterInfo(AudioUnitScope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    if (id < kMeteredChannels)
        FillParameterInfo(outInfo, "Meter", kAudioUnitParameterUnit_LinearGain, 0.0f, 1.0f, 0.0f, kReadOnlyGlobal);
    else if (id == kGainParameter)
        FillParameterInfo(outInfo, "Gain", kAudioUnitParameterUnit_LinearGain, 0.0f, 2.0f, 1.0f, kReadWriteGlobal);
    else if (id == kMuteParameter)
        FillParameterInfo(outInfo, "Mute", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f, kReadWriteGlobal);
    else
        return kAudioUnitErr_InvalidParameter;
    return noErr;
}

OSStatus AUMeter::GetParameter(
    AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue& outValue)
{
    // Reading a meter also empties it, so two readers of the same ID would split the peaks between
    // them.
    if (id < kMeteredChannels) {
        outValue = 0.0f;
        AUMeterKernel* kernel = GetMeterKernel(id);
        if (!kernel)
            return kAudioUnitErr_InvalidParameter;
        outValue = kernel->TakePeak();
        return noErr;
    }
    if (id == kGainParameter || id == kMuteParameter) {
        // SetParameter stores the same value in every kernel, so kernel 0 can answer for all.
        if (AUMeterKernel* kernel = GetMeterKernel(0))
            outValue = id == kGainParameter ? kernel->mGain.load() : (kernel->mMute.load() ? 1.0f : 0.0f);
        return noErr;
    }
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUMeter::SetParameter(
    AudioUnitParameterID id, AudioUnitScope, AudioUnitElement, AudioUnitParameterValue value, UInt32)
{
    for (UInt32 c = 0; c < GetNumberOfKernels(); ++c) {
        AUMeterKernel* kernel = GetMeterKernel(c);
        if (!kernel)
            continue;
        if (id == kGainParameter)
            kernel->mGain.store(value);
        else if (id == kMuteParameter)
            kernel->mMute.store(value != 0.0f);
    }
    return noErr;
}

Float32 AUMeter::AUMeterKernel::TakePeak() { return mPeak.exchange(0.0f); }

void AUMeter::AUMeterKernel::Reset()
{
    mPeak.store(0.0f);
    // This zero is not ramped from: with mGainApplied cleared, the next unmuted buffer first
    // overwrites it with the set gain.
    mPreviousGain.store(0.0f);
    mGainApplied.store(false);
}

void AUMeter::AUMeterKernel::Process(Float32* io, UInt32 frames, bool&)
{
    Float32 peak = 0.0f;
    // Muting leaves the ramp state alone, so a gain changed meanwhile is ramped in after unmuting.
    if (mMute.load()) {
        std::fill_n(io, frames, 0.0f);
    } else {
        Float32 gain = mGain.load();
        if (!mGainApplied.load()) {
            mPreviousGain.store(gain);
            mGainApplied.store(true);
        }
        Float32 previous = mPreviousGain.load();
        if (gain == previous) {
            if (gain != 1.0f)
                VectorScale(io, std::int32_t(frames), gain);
        } else if (frames > 0) {
            // From 0 to 1 over 4 frames the step is 0.25 and the samples get 0.25, 0.5, 0.75 and
            // 1.
            Float32 step = (gain - previous) / Float32(frames);
            Float32 running = previous;
            for (UInt32 i = 0; i < frames; ++i) {
                running = running + step;
                io[i] = io[i] * running;
            }
            // Storing the target, not the running sum, keeps rounding errors from starting another
            // ramp.
            mPreviousGain.store(gain);
        }
        VectorMeter(io, std::int32_t(frames), &peak);
    }
    Float32 held = mPeak.load(std::memory_order_relaxed);
    // If a reading empties mPeak in between, the exchange fails, reloads held as 0 and the loop
    // tries again, so this buffer's peak is kept.
    while (peak > held && !mPeak.compare_exchange_weak(held, peak, std::memory_order_relaxed)) { }
}
