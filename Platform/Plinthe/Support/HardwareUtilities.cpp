/*
 * Answers whether audio can start: a chosen null device settles it at once, and otherwise the
 * installed probe, or without one the real sound system, is asked.
 */
#include "Plinthe/Support/HardwareUtilities.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "Audio/OutputDeviceProbe.h"
#include "Plinthe/Support/LoopPreferences.h"

namespace {

std::function<bool()>& outputProbe()
{
    // Built on first use, so a probe can be set even during static initialisation.
    static std::function<bool()> probe;
    return probe;
}

} // namespace

bool HardwareUtilities::nullDeviceChosen()
{
    if (const char* backend = std::getenv("TESSARYN_AUDIO_BACKEND"); backend && std::string(backend) == "null")
        return true;
    return LoopPreferences::boolForKey(LoopUseNullAudioDeviceKey);
}

bool HardwareUtilities::hasAudioOutput()
{
    if (nullDeviceChosen())
        return true;
    return outputProbe() ? outputProbe()() : OutputDeviceProbe::SoundSystemOffersOutput();
}

void HardwareUtilities::setOutputProbe(std::function<bool()> probe) { outputProbe() = std::move(probe); }
