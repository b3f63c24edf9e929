/*
 * Takes read-ahead ranges from a list on a background thread and calls readAhead on each source,
 * oldest request first. One mutex guards the list and the processing flag, and run sleeps on one
 * condition variable until both allow work or the thread should exit. The read itself happens
 * outside the mutex, so posting, pausing and flushing do not wait for it.
 */
#include "Plinthe/IO/CIOBufferThread.h"

#include <cmath>
#include <cstdio>

#include "Zeltrix/CException.h"

namespace loop {

CIOBufferThread::CIOBufferThread(std::size_t maximumRequests)
    : m_maximumRequests(maximumRequests ? maximumRequests : 1)
{
}

CIOBufferThread::~CIOBufferThread() = default;

void CIOBufferThread::startProcessing()
{
    std::lock_guard lock(m_mutex);
    m_processing = true;
    m_wake.notify_all();
}

// A read already under way runs to its end, and the waiting requests stay in the list until
// startProcessing or a flush.
void CIOBufferThread::stopProcessing()
{
    std::lock_guard lock(m_mutex);
    m_processing = false;
}

bool CIOBufferThread::isProcessing() const
{
    std::lock_guard lock(m_mutex);
    return m_processing;
}

void CIOBufferThread::flushRequests()
{
    std::deque<Request> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_requests);
    }
    // The sources are released outside the lock.
}

std::size_t CIOBufferThread::pendingRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void CIOBufferThread::queueRequest(Request request)
{
    std::lock_guard lock(m_mutex);
    if (request.mSource) {
        // A request being read has already left the list: with a maximum of 2, two can wait while
        // a third is read.
        if (m_requests.size() >= m_maximumRequests)
            throw zeltrix::CException(
                zeltrix::CException::kGeneric, "The read-ahead request list is full (%zu)", m_maximumRequests);
        m_requests.push_back(std::move(request));
    }
    // Notified under the lock, so the wake cannot fall between the thread's test of its condition
    // and its sleep.
    m_wake.notify_all();
}

void CIOBufferThread::readRequest(const Request& request)
{
    if (request.mSource && request.mFirstSample <= request.mLastSample)
        request.mSource->readAhead(request.mFirstSample, request.mLastSample);
}

void CIOBufferThread::run()
{
    while (!shouldExit()) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            // Sleeps until there is work: an idle program must not wake. Whoever asks the thread
            // to end wakes it with an empty request.
            m_wake.wait(lock, [this] { return shouldExit() || (m_processing && !m_requests.empty()); });
            if (shouldExit())
                break;
            if (!m_processing || m_requests.empty())
                continue;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        try {
            readRequest(request);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "CIOBufferThread: %s\n", error.what());
        }
    }
}

} // namespace loop
