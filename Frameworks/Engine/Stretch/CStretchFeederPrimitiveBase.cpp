/*
 * Turns a record's kind and the channel count into one virtual sample operation, and limits a call
 * to what is left of the instruction. The operations advance the record's progress themselves, so
 * perform can be called again to continue an unfinished instruction.
 */
#include "Engine/Stretch/CStretchFeederPrimitiveBase.h"

namespace loop {

CStretchFeederPrimitiveBase::~CStretchFeederPrimitiveBase() = default;

unsigned long CStretchFeederPrimitiveBase::framesThisCall(unsigned long frames) const
{
    // The test keeps the unsigned subtraction from wrapping. With length 100 and 96 done, a
    // request for 64 gives 4.
    const unsigned long rest = m_done < m_length ? m_length - m_done : 0;
    return rest < frames ? rest : frames;
}

unsigned CStretchFeederPrimitiveBase::perform(unsigned long frames, std::uint32_t channelsPerFrame)
{
    const bool mono = channelsPerFrame == 1;
    switch (m_kind) {
    case kSilence:
        return silence(frames);
    case kCopy:
        return mono ? copyMono(frames) : copy(frames);
    case kCopyReverse:
        return mono ? copyReverseMono(frames) : copyReverse(frames);
    case kCrossfade:
        return mono ? crossfadeMono(frames) : crossfade(frames);
    case kCrossfadeReverse1:
        return mono ? crossfadeReverseMono1(frames) : crossfadeReverse1(frames);
    case kCrossfadeReverse2:
        return mono ? crossfadeReverseMono2(frames) : crossfadeReverse2(frames);
    case kFadeIn:
        return mono ? fadeInMono(frames) : fadeIn(frames);
    case kFadeOut:
        return mono ? fadeOutMono(frames) : fadeOut(frames);
    case kResample:
        return mono ? resampleMono(frames) : resample(frames);
    default:
        // The end marker, and any kind it does not know, fills what is asked with silence.
        m_length = static_cast<std::uint32_t>(frames);
        // Progress left from earlier calls would make framesThisCall fall short of the request.
        m_done = 0;
        return silence(frames);
    }
}

} // namespace loop
