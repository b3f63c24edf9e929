#pragma once
// What an engine asks of the audio hardware and the clock: host time, sleeping,
// the overload listener and the output device's properties. Engines use the
// process's hardware; tests hand an engine a stand-in with its own clock and
// device.
#include <cstdint>

#include "Audio/AudioHardware.h"

namespace loop {

class CEngineHardware {
public:
    virtual ~CEngineHardware() = default;

    // The real hardware and clock, shared by every engine of the process.
    static CEngineHardware& standard();

    virtual std::uint64_t hostTimeNow() const noexcept;
    virtual void sleepMicroseconds(std::uint64_t microseconds);
    virtual OSStatus addOverloadListener(AudioHardwarePropertyListenerProc listener);
    // Output section, channel 0 of the device.
    virtual OSStatus devicePropertyInfo(AudioDeviceID device, AudioDevicePropertyID property, UInt32* outSize);
    virtual OSStatus deviceProperty(
        AudioDeviceID device, AudioDevicePropertyID property, UInt32* ioSize, void* outData);
};

} // namespace loop
