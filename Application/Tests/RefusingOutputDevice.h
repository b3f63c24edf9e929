#pragma once
// An output device that refuses to start as often as a test asks, as a sound server busy for a
// moment does, and otherwise runs as the device without sound does (real time, on its own
// thread). Tests add it to the hardware layer and give it to the engine as its output.
#include <atomic>

#include "Audio/AudioHardware.h"
#include "Audio/NullAudioDevice.h"

namespace tagtest {

class RefusingOutputDevice : public NullAudioDevice {
public:
    static constexpr AudioDeviceID kID = 4711;

    RefusingOutputDevice()
        : NullAudioDevice(kID)
    {
    }
    // The next starts fail, as the sound server answers that it does not run.
    void refuse(int starts) { m_refusals.store(starts); }
    // Starts asked of the device so far.
    int startsTried() const { return m_tried.load(); }

protected:
    OSStatus OpenStream(bool wantInput) override
    {
        ++m_tried;
        if (m_refusals.load() > 0) {
            --m_refusals;
            return kAudioHardwareNotRunningError;
        }
        return NullAudioDevice::OpenStream(wantInput);
    }

private:
    std::atomic<int> m_refusals { 0 };
    std::atomic<int> m_tried { 0 };
};

} // namespace tagtest
