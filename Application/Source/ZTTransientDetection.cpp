/*
 * Feeds a queue of parsers to one worker thread and brings each result back to the main thread.
 * request() queues a job and wakes run(), which takes the front job, has the parser find its beats
 * outside the lock, and posts a block that lowers the pending count and calls the callback. The
 * mutex guards the queue, the count and the flags.
 */
#include "Application/ZTTransientDetection.h"

#include <cstdio>
#include <exception>

#include "Foundation/MainThread.h"
#include "Foundation/ThreadKind.h"

ZTTransientDetection::ZTTransientDetection(Finished finished)
    : m_finished(std::move(finished))
    , m_self(std::make_shared<ZTTransientDetection*>(this))
{
}

// Clearing the shared pointer turns results already posted into no-ops; the join then waits for a
// file the worker is in the middle of.
ZTTransientDetection::~ZTTransientDetection()
{
    *m_self = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ZTTransientDetection::request(const std::string& path, const loop::IFileParserRef& parser, bool urgent)
{
    MAIN_THREAD;
    if (!parser)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (urgent)
            m_jobs.push_front({ path, parser });
        else
            m_jobs.push_back({ path, parser });
        // Counted until the posted block runs, so pending() also covers the file being read.
        ++m_pending;
    }
    // The worker starts with the first request: a window that never shows an untagged loop has none.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
}

void ZTTransientDetection::setPaused(bool paused)
{
    MAIN_THREAD;
    {
        std::lock_guard lock(m_mutex);
        m_paused = paused;
    }
    m_wake.notify_one();
}

void ZTTransientDetection::setHeld(bool held)
{
    MAIN_THREAD;
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_one();
}

std::size_t ZTTransientDetection::pending() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

void ZTTransientDetection::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Stopping overrides paused and held; otherwise the destructor's join would hang on a
            // paused worker.
            m_wake.wait(lock, [this] { return m_stopping || (!m_jobs.empty() && !m_paused && !m_held); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The parser keeps what it finds (the onsets at the default sensitivity and the beats they
        // give), so the main thread derives the file's transients from them without reading audio.
        try {
            job.parser->getNaturalNumberOfBeats();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "No beats found in %s: %s\n", job.path.c_str(), error.what());
        }
        job.parser = nullptr;
        foundation::MainThread::post([self = m_self, path = std::move(job.path)] {
            ZTTransientDetection* detection = *self;
            if (!detection)
                return;
            {
                std::lock_guard lock(detection->m_mutex);
                --detection->m_pending;
            }
            // Called outside the lock, so the callback may call request() or pending() without
            // deadlock.
            if (detection->m_finished)
                detection->m_finished(path);
        });
    }
}
