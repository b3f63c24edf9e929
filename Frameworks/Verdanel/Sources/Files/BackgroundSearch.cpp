/*
 * Passes requests from the main thread to one worker through a single waiting slot under a mutex,
 * and posts the answers back to the main thread. The shared state is owned jointly by this object,
 * the worker and the posted answers, so an answer can arrive after the object is gone. Serial
 * numbers decide delivery: an answer counts only if its serial is still the latest when the main
 * thread handles it.
 */
#include "Verdanel/Files/BackgroundSearch.h"

#include "Foundation/MainThread.h"

struct BackgroundSearch::Shared {
    Completion completion;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::pair<std::uint64_t, Request>> waiting;
    bool running = false;
    bool quitting = false;
    // Answers posted to the main thread and not yet handled there.
    int answersOnTheirWay = 0;
    std::uint64_t latestSerial = 0;
    std::uint64_t searchesRun = 0;
    // False once the owner is gone: answers arriving later are dropped.
    bool alive = true;
};

BackgroundSearch::BackgroundSearch(Completion completion)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->completion = std::move(completion);
    // The thread starts last, when the shared state it takes hold of is complete.
    m_thread = std::thread([this] { run(); });
}

BackgroundSearch::~BackgroundSearch()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->quitting = true;
        m_shared->alive = false;
        m_shared->waiting.reset();
    }
    m_shared->changed.notify_all();
    m_thread.join();
}

std::uint64_t BackgroundSearch::submit(Request request)
{
    std::uint64_t serial;
    {
        std::lock_guard lock(m_shared->mutex);
        serial = ++m_shared->latestSerial;
        // This destroys a request still waiting; its serial then gets no answer.
        m_shared->waiting.emplace(serial, std::move(request));
    }
    m_shared->changed.notify_all();
    return serial;
}

void BackgroundSearch::cancel()
{
    std::lock_guard lock(m_shared->mutex);
    // Raising the serial makes a running search stale: if submit gave 4, the latest becomes 5 and
    // answer 4 is dropped on arrival.
    ++m_shared->latestSerial;
    m_shared->waiting.reset();
}

bool BackgroundSearch::isIdle() const
{
    std::lock_guard lock(m_shared->mutex);
    return !m_shared->waiting && !m_shared->running && m_shared->answersOnTheirWay == 0;
}

std::uint64_t BackgroundSearch::searchesRun() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->searchesRun;
}

void BackgroundSearch::run()
{
    const std::shared_ptr<Shared> shared = m_shared;
    for (;;) {
        std::pair<std::uint64_t, Request> job;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->quitting || shared->waiting; });
            if (shared->quitting)
                return;
            job = std::move(*shared->waiting);
            shared->waiting.reset();
            shared->running = true;
        }
        auto answer = std::make_shared<Answer>();
        answer->serial = job.first;
        answer->results = loop::OrganizedSearchResultsRef(new loop::OrganizedSearchResults);
        try {
            if (job.second.engine)
                answer->count = job.second.engine->search(
                    job.second.keywords, job.second.filters, job.second.name, job.second.rootNote, *answer->results);
        } catch (...) {
            answer->results->clear();
            answer->count = 0;
            answer->error = std::current_exception();
        }
        // The engine is let go here, on this thread, before the answer leaves.
        job.second = Request {};
        {
            std::lock_guard lock(shared->mutex);
            // The search stops running and its answer sets out under one lock, so isIdle cannot
            // see a gap between the two.
            shared->running = false;
            ++shared->searchesRun;
            ++shared->answersOnTheirWay;
        }
        foundation::MainThread::post([shared, answer] {
            Completion completion;
            {
                std::lock_guard lock(shared->mutex);
                --shared->answersOnTheirWay;
                if (!shared->alive || answer->serial != shared->latestSerial)
                    return;
                completion = shared->completion;
            }
            // Called with the mutex released, because the completion may call submit or cancel,
            // which lock it themselves.
            completion(*answer);
        });
    }
}
