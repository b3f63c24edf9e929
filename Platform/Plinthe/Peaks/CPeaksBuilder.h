#pragma once
// One background thread that makes waveform overviews in the order asked, so
// that reading a long file never holds up the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "Plinthe/Sources/IAudioSource.h"

namespace loop {

class CPeaksBuilder {
public:
    // Called on the builder's thread with the peaks, or null when the file could not be read.
    using Done = std::function<void(const CPeaksRef& peaks)>;

    static CPeaksBuilder& shared();
    CPeaksBuilder();
    // Ends the thread after the peaks being made; requests still waiting are dropped.
    ~CPeaksBuilder();
    CPeaksBuilder(const CPeaksBuilder&) = delete;
    CPeaksBuilder& operator=(const CPeaksBuilder&) = delete;

    void request(const IAudioSourceRef& source, Done done);

private:
    struct Request {
        IAudioSourceRef mSource;
        Done mDone;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_requests;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace loop
