#pragma once
// Thread: a detached thread that runs a Runnable at a chosen scheduling policy
// and priority. Neither the thread object nor its runnable is owned by the
// thread; both must outlive it.
#include "Mixer/Model/Runnable.h"

#include <cstdint>

class Thread {
public:
    enum eThreadPolicy : std::int32_t {
        kTimeSharing = 0,
        kFixedPriorityFIFO = 2,
    };

    Thread(Runnable* runnable, std::int32_t priority, std::int32_t policy);
    virtual ~Thread() = default;

    // Starts the thread; false when the system could not create it. The policy is
    // best effort: where the system refuses it the thread runs at its default.
    bool Start();

    static void* RunHelper(void* thread);

private:
    Runnable* m_runnable;
    std::int32_t m_priority;
    std::int32_t m_policy;
};
