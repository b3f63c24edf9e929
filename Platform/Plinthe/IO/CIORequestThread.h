#pragma once
// The read-ahead thread: normal requests are read in the background in the
// order they came; immediate requests wait until processImmediateRequests,
// which reads the urgent ones at once on the calling thread (a preroll waits
// for them) and hands the others to the background.
#include "Plinthe/IO/CIOBufferThread.h"

namespace loop {

class CIORequestThread : public CIOBufferThread {
public:
    explicit CIORequestThread(int maximumRequests);
    ~CIORequestThread() override;

    // inBackground: the range may be read later in the background.
    void postRequest(
        const IAudioSourceRef& source, std::uint64_t firstSample, std::uint64_t lastSample, bool inBackground = true);
    void postImmediateRequest(
        const IAudioSourceRef& source, std::uint64_t firstSample, std::uint64_t lastSample, bool inBackground);
    void flushImmediateRequests();
    void processImmediateRequests();
    std::size_t pendingImmediateRequestCount() const;

private:
    struct ImmediateRequest {
        Request mRequest;
        bool mInBackground = true;
    };
    std::deque<ImmediateRequest> m_immediate;
};

using CIORequestThreadRef = zeltrix::CSharedObjectRef<CIORequestThread>;

} // namespace loop
