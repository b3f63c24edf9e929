/*
 * Files the error under the system error type and keeps the recording error number as its status,
 * which getErrorNumber reads back.
 */
#include "Verdanel/Recording/CRecordingException.h"

namespace loop {

CRecordingException::CRecordingException(std::int32_t errorNumber, const std::string& message, std::uint32_t deviceID)
    : zeltrix::CException(kOSError)
    , m_deviceID(deviceID)
{
    m_status = errorNumber;
    m_message = message;
}

} // namespace loop
