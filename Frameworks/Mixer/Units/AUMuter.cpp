/*
 * Clears the samples in place while the mute value is non-zero and reports the buffer as silent.
 * The kernel asks its unit for the value at each Process call, so a change takes effect at the
 * next one.
 */
#include "Mixer/Units/AUMuter.h"

#include <algorithm>
#include <cstring>

#include "Mixer/Units/UnitParameterInfo.h"

namespace {
constexpr AudioUnitParameterID kMuterMute = 0;
}

AUMuter::AUMuter(ComponentInstance instance)
    : RealtimeParameters(instance)
{
    std::strcpy(GetUnitName(), "AUMuter");
    SetParameterDefault(kMuterMute, 0.0f);
}

AUMuter::~AUMuter() = default;

OSStatus AUMuter::GetParameterInfo(AudioUnitScope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo)
{
    if (id != kMuterMute)
        return kAudioUnitErr_InvalidParameter;
    FillParameterInfo(outInfo, "mute", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f, kReadWriteGlobal);
    return noErr;
}

std::unique_ptr<AUKernelBase> AUMuter::NewKernel() { return std::make_unique<AUMuterKernel>(this); }

void AUMuter::AUMuterKernel::Process(Float32* io, UInt32 frames, bool& ioSilence)
{
    // A buffer already marked silent is left as it is, which saves clearing it again.
    if (m_unit->RealtimeValue(kMuterMute) != 0.0f && !ioSilence) {
        std::fill_n(io, frames, 0.0f);
        ioSilence = true;
    }
}
