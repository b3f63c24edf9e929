#pragma once
// An error of recording raised off the main thread: a failure of the system's services
// (type kOSError) whose error number says what went wrong (0 to 8, the recording error codes)
// and, for a device that went away, which device it was, as a number.
#include <cstdint>

#include "Zeltrix/CException.h"

namespace loop {

class CRecordingException : public zeltrix::CException {
public:
    enum : std::int32_t {
        kWritingFailed = 0, // posting to the continuous recording's writer
        kFileFailed = 1, // preparing or finishing a recorded file
        kDeviceRemoved = 2,
        kInputSetupFailed = 3,
        kMonitorSetupFailed = 4,
        kDeviceControlFailed = 5, // arming or disarming
        kMonitoringFailed = 6,
        kHardReset = 7, // a change of the hardware that ends a recording
        kSoftReset = 8, // a change of the hardware that does not
    };
    static constexpr std::uint32_t kNoDevice = 0xFFFFFFFF;

    CRecordingException(std::int32_t errorNumber, const std::string& message, std::uint32_t deviceID = kNoDevice);

    std::int32_t getErrorNumber() const noexcept { return getStatus(); }
    // The device the error is about, kNoDevice when it names none.
    std::uint32_t getDeviceID() const noexcept { return m_deviceID; }

    [[noreturn]] void Throw() const override { throw *this; }
    CException* clone() const override { return new CRecordingException(*this); }

private:
    std::uint32_t m_deviceID;
};

} // namespace loop
