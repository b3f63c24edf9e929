#pragma once
// A background thread that loads ranges of sample data ahead of playback.
// Requests wait in a list until the thread reads them; processing can be
// paused and the list dropped, as a preroll does when the playhead jumps.
// The thread sleeps until a request comes: to end it, exit() and then post an
// empty request.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "Plinthe/Sources/IAudioSource.h"
#include "Zeltrix/CPThread.h"

namespace loop {

class CIOBufferThread : public zeltrix::CPThread {
public:
    struct Request {
        IAudioSourceRef mSource;
        std::uint64_t mFirstSample = 0;
        std::uint64_t mLastSample = 0;
    };

    // At most maximumRequests wait at once; posting more throws.
    explicit CIOBufferThread(std::size_t maximumRequests);
    ~CIOBufferThread() override;

    void startProcessing();
    void stopProcessing();
    bool isProcessing() const;
    void flushRequests();
    std::size_t pendingRequestCount() const;

    // Reads one request now on the calling thread. Samples are interleaved
    // indices in the source's own format; sources without a file are skipped.
    static void readRequest(const Request& request);

protected:
    // Queues a background request; an empty source only wakes the thread.
    void queueRequest(Request request);
    void run() override;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_requests;
    std::size_t m_maximumRequests;
    bool m_processing = true;
};

using CIOBufferThreadRef = zeltrix::CSharedObjectRef<CIOBufferThread>;

} // namespace loop
