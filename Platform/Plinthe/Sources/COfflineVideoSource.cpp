/*
 * Keeps only the URL of the absent movie, exactly as it was given.
 */
#include "Plinthe/Sources/COfflineVideoSource.h"

#include <utility>

namespace loop {

COfflineVideoSource::COfflineVideoSource(std::string url)
    : m_url(std::move(url))
{
}

COfflineVideoSource::~COfflineVideoSource() = default;

} // namespace loop
