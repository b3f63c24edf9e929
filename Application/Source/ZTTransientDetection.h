#pragma once
// Finds the beats and onsets of loops that carry none on a worker thread, one file at a time, so
// that listing thousands of untagged files waits for none of them. The loop shown is found before
// the others; each file's result stays in its parser, and the main thread hears of it by path.
// Main thread only, apart from the worker.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Plinthe/Formats/IFileParser.h"

class ZTTransientDetection {
public:
    // Called on the main thread once the file's beats and onsets are known (or cannot be).
    using Finished = std::function<void(const std::string& path)>;

    explicit ZTTransientDetection(Finished finished);
    ~ZTTransientDetection();
    ZTTransientDetection(const ZTTransientDetection&) = delete;
    ZTTransientDetection& operator=(const ZTTransientDetection&) = delete;

    // Asks for the file; urgent ones (the loop shown) go before every other waiting.
    void request(const std::string& path, const loop::IFileParserRef& parser, bool urgent);
    // While paused the worker starts no file: long work on the main thread keeps the processor
    // (on one core the two would share it and the window would answer late).
    void setPaused(bool paused);
    // Tests: while held the worker starts no file either, whatever long work does, so that what it
    // finds arrives when the test lets it.
    void setHeld(bool held);
    // Files asked for and not yet finished on the main thread.
    std::size_t pending() const;

private:
    struct Job {
        std::string path;
        loop::IFileParserRef parser;
    };
    void run();

    Finished m_finished;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::size_t m_pending = 0;
    bool m_stopping = false;
    bool m_paused = false;
    bool m_held = false;
    // Posted results check it, so that the detection may go first.
    std::shared_ptr<ZTTransientDetection*> m_self;
    std::thread m_thread;
};
