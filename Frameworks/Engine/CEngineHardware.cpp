/*
 * Passes an engine's hardware and clock requests on to the system's audio calls and to usleep. The
 * methods are virtual and keep no state in the object, so one shared instance serves the process.
 * The one lasting record is the list of installed overload listeners, which is static and guarded
 * by its own mutex.
 */
#include "Engine/CEngineHardware.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace loop {

CEngineHardware& CEngineHardware::standard()
{
    static CEngineHardware hardware;
    return hardware;
}

std::uint64_t CEngineHardware::hostTimeNow() const noexcept { return AudioGetCurrentHostTime(); }

void CEngineHardware::sleepMicroseconds(std::uint64_t microseconds)
{
    // usleep refuses a whole second or more.
    while (microseconds > 0) {
        // For 2500000 microseconds the steps are 999999, 999999 and 500002.
        const std::uint64_t step = std::min<std::uint64_t>(microseconds, 999999);
        ::usleep(static_cast<useconds_t>(step));
        microseconds -= step;
    }
}

OSStatus CEngineHardware::addOverloadListener(AudioHardwarePropertyListenerProc listener)
{
    // Every engine asks, but the hardware keeps its listeners for the whole
    // process: one registration of each listener is enough.
    static std::mutex mutex;
    static std::vector<AudioHardwarePropertyListenerProc> installed;
    // The lock is held across the search and the registration, so two engines asking at once
    // cannot both install the same listener.
    std::lock_guard lock(mutex);
    if (std::find(installed.begin(), installed.end(), listener) != installed.end())
        return noErr;
    const OSStatus status
        = AudioHardwareAddPropertyListener(kAudioHardwarePropertyProcessorOverload, listener, nullptr);
    // A refused listener is not recorded, so the next engine that asks tries again.
    if (status == noErr)
        installed.push_back(listener);
    return status;
}

OSStatus CEngineHardware::devicePropertyInfo(AudioDeviceID device, AudioDevicePropertyID property, UInt32* outSize)
{
    return AudioDeviceGetPropertyInfo(device, 0, false, property, outSize, nullptr);
}

OSStatus CEngineHardware::deviceProperty(
    AudioDeviceID device, AudioDevicePropertyID property, UInt32* ioSize, void* outData)
{
    return AudioDeviceGetProperty(device, 0, false, property, ioSize, outData);
}

} // namespace loop
