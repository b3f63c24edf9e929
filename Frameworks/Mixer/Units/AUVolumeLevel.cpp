/*
 * Scales the signal in place by a level that the kernel reads once per buffer. A change since the
 * last sounding buffer is spread over the current one. Silent buffers are left alone.
 */
#include "Mixer/Units/AUVolumeLevel.h"

#include <algorithm>
#include <cstring>

#include "Mixer/Units/UnitParameterInfo.h"
#include "Mixer/VectorKernels/VectorKernels.h"

namespace {
constexpr AudioUnitParameterID kLevel = 0;
}

AUVolumeLevel::AUVolumeLevel(ComponentInstance instance)
    : RealtimeParameters(instance)
{
    std::strcpy(GetUnitName(), "AUVolumeLevel");
    SetParameterDefault(kLevel, 1.0f);
}

AUVolumeLevel::~AUVolumeLevel() = default;

// Every ID is described as the level: the unit has no other parameter.
OSStatus AUVolumeLevel::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo& outInfo)
{
    FillParameterInfo(outInfo, "level", kAudioUnitParameterUnit_Generic, 0.0f, 2.0f, 1.0f, kReadWriteGlobal);
    return noErr;
}

std::unique_ptr<AUKernelBase> AUVolumeLevel::NewKernel() { return std::make_unique<AULevelKernel>(this); }

void AUVolumeLevel::AULevelKernel::Process(Float32* io, UInt32 frames, bool& ioSilence)
{
    if (ioSilence)
        return;
    Float32 level = m_unit->RealtimeValue(kLevel);
    // From 1 to 0 over 4 frames the gains are 0.75, 0.5, 0.25 and 0, so the last frame has the new
    // level. A negative last level skips the glide.
    if (level != mLastLevel && mLastLevel >= 0.0f && frames > 0) {
        Float32 step = (level - mLastLevel) / Float32(frames);
        Float32 gain = mLastLevel;
        for (UInt32 i = 0; i < frames; ++i) {
            gain = gain + step;
            io[i] = io[i] * gain;
        }
    } else if (level == 0.0f) {
        std::fill_n(io, frames, 0.0f);
        ioSilence = true;
    } else if (level != 1.0f) {
        VectorScale(io, std::int32_t(frames), level);
    }
    // Silent buffers return before this, so a level changed during silence glides in when sound
    // returns.
    mLastLevel = level;
}
