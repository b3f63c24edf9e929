#pragma once
// Turns a failing mixer or platform status into the engine's exception,
// "<what> failed with <status>".
#include "Audio/CoreAudioTypes.h"
#include "Zeltrix/CException.h"

namespace loop {

inline void throwIfFailed(OSStatus status, const char* what)
{
    if (status != 0)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "%s failed with %ld", what, long(status));
}

} // namespace loop
