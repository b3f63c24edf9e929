#pragma once
// Runs loop searches on a thread of their own, so that the window never waits for the index while
// the user types or clicks: a request made while one runs waits for it, and a newer request
// replaces one still waiting, so a burst of keystrokes costs at most the search under way and the
// last one. Answers come back on the main thread, and only the answer of the newest request is
// delivered: the others are dropped. A request's engine is used on the search thread alone until
// the answer is in.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/OrganizedSearchResults.h"
#include "Plinthe/Search/SearchFilters.h"
#include "Plinthe/Search/SearchKey.h"
#include "Zeltrix/CString.h"

class BackgroundSearch {
public:
    struct Request {
        loop::CSearchEngineRef engine;
        std::vector<loop::SearchKey> keywords;
        loop::SearchFilters filters;
        zeltrix::CStringRef name;
        std::int32_t rootNote = 0;
    };
    struct Answer {
        std::uint64_t serial = 0;
        loop::OrganizedSearchResultsRef results;
        std::int32_t count = 0;
        // What the engine threw; the results are then empty.
        std::exception_ptr error;
    };
    // Main thread.
    using Completion = std::function<void(Answer& answer)>;

    explicit BackgroundSearch(Completion completion);
    // Waits for the search under way; answers still on their way are dropped.
    ~BackgroundSearch();
    BackgroundSearch(const BackgroundSearch&) = delete;
    BackgroundSearch& operator=(const BackgroundSearch&) = delete;

    // Main thread: queues the request (in place of one still waiting) and answers its serial.
    std::uint64_t submit(Request request);
    // Main thread: no answer of a request made so far will be delivered.
    void cancel();
    // No request waits or runs, and no answer is on its way to the main thread.
    bool isIdle() const;
    // Searches the thread has run (tests see the coalescing by it).
    std::uint64_t searchesRun() const;

private:
    struct Shared;
    void run();

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};
