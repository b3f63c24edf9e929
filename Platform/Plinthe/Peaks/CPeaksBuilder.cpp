/*
 * Computes peaks one request after another on a single thread. request queues a source with its
 * callback under the mutex and wakes run, which takes the oldest entry, computes with the mutex
 * released, then calls back.
 */
#include "Plinthe/Peaks/CPeaksBuilder.h"

#include <cstdio>

namespace loop {

CPeaksBuilder& CPeaksBuilder::shared()
{
    static CPeaksBuilder builder;
    return builder;
}

// m_thread is declared last, so the mutex, queue and flag exist before run uses them.
CPeaksBuilder::CPeaksBuilder()
    : m_thread([this] { run(); })
{
}

CPeaksBuilder::~CPeaksBuilder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_requests.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void CPeaksBuilder::request(const IAudioSourceRef& source, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back({ source, std::move(done) });
    }
    m_wake.notify_all();
}

void CPeaksBuilder::run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_requests.empty(); });
            // Tested before the queue is read, since the destructor has emptied it.
            if (m_stopping)
                return;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        CPeaksRef peaks;
        try {
            peaks = CPeaks::compute(*request.mSource);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "CPeaksBuilder: %s\n", error.what());
        }
        request.mDone(peaks);
    }
}

} // namespace loop
