/*
 * Keeps only the URL of the absent file, exactly as it was given.
 */
#include "Plinthe/Sources/COfflineAudioSource.h"

#include <utility>

namespace loop {

COfflineAudioSource::COfflineAudioSource(std::string url)
    : m_url(std::move(url))
{
}

COfflineAudioSource::~COfflineAudioSource() = default;

} // namespace loop
