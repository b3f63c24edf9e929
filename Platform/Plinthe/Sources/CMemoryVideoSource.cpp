/*
 * Stores the given rate, flag, length and URL as they are; the sound stays empty until set.
 */
#include "Plinthe/Sources/CMemoryVideoSource.h"

#include <utility>

namespace loop {

CMemoryVideoSource::CMemoryVideoSource(double frameRate, bool dropFrame, double lengthInSeconds, std::string url)
    : m_frameRate(frameRate)
    , m_dropFrame(dropFrame)
    , m_lengthInSeconds(lengthInSeconds)
    , m_url(std::move(url))
{
}

CMemoryVideoSource::~CMemoryVideoSource() = default;

} // namespace loop
