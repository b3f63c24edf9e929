/*
 * Adds a second list, of immediate requests, to the background queue, under the same mutex.
 * Nothing reads that list until processImmediateRequests empties it on the calling thread, reading
 * each entry there or passing it to queueRequest.
 */
#include "Plinthe/IO/CIORequestThread.h"

#include <cstdio>

#include "Zeltrix/CException.h"

namespace loop {

CIORequestThread::CIORequestThread(int maximumRequests)
    : CIOBufferThread(maximumRequests > 0 ? std::size_t(maximumRequests) : 1)
{
}

CIORequestThread::~CIORequestThread() = default;

void CIORequestThread::postRequest(
    const IAudioSourceRef& source, std::uint64_t firstSample, std::uint64_t lastSample, bool)
{
    // The last argument is ignored: the request goes to the background either way.
    queueRequest({ source, firstSample, lastSample });
}

void CIORequestThread::postImmediateRequest(
    const IAudioSourceRef& source, std::uint64_t firstSample, std::uint64_t lastSample, bool inBackground)
{
    if (!source)
        return;
    std::lock_guard lock(m_mutex);
    // Each list is held to the maximum separately, so with 8, eight requests can wait here beside
    // eight in the background queue.
    if (m_immediate.size() >= m_maximumRequests)
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "The immediate read-ahead list is full (%zu)", m_maximumRequests);
    m_immediate.push_back({ { source, firstSample, lastSample }, inBackground });
}

void CIORequestThread::flushImmediateRequests()
{
    // Declared before the lock and so destroyed after it: the sources are released with the mutex
    // free.
    std::deque<ImmediateRequest> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_immediate);
}

void CIORequestThread::processImmediateRequests()
{
    // The list is taken out whole because queueRequest locks the same non-recursive mutex.
    std::deque<ImmediateRequest> taken;
    {
        std::lock_guard lock(m_mutex);
        taken.swap(m_immediate);
    }
    for (auto& immediate : taken) {
        if (immediate.mInBackground) {
            try {
                // Passed as a copy, so the request is still intact for the fallback below.
                queueRequest(immediate.mRequest);
            } catch (const zeltrix::CException&) {
                readRequest(immediate.mRequest); // the list is full: read it now instead
            }
            continue;
        }
        try {
            readRequest(immediate.mRequest);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "CIORequestThread: %s\n", error.what());
        }
    }
}

std::size_t CIORequestThread::pendingImmediateRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_immediate.size();
}

} // namespace loop
