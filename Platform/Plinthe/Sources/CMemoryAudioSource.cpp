/*
 * Stores the given lengths, kind and URL as they are; the root note stays 60 until it is set.
 */
#include "Plinthe/Sources/CMemoryAudioSource.h"

#include <utility>

namespace loop {

CMemoryAudioSource::CMemoryAudioSource(double lengthInBeats, double lengthInSeconds, std::int32_t kind, std::string url)
    : m_lengthInBeats(lengthInBeats)
    , m_lengthInSeconds(lengthInSeconds)
    , m_kind(kind)
    , m_url(std::move(url))
{
}

CMemoryAudioSource::~CMemoryAudioSource() = default;

} // namespace loop
