#include "Mixer/Model/Thread.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

Thread::Thread(Runnable* runnable, std::int32_t priority, std::int32_t policy)
    : m_runnable(runnable)
    , m_priority(priority)
    , m_policy(policy)
{
}

void* Thread::RunHelper(void* thread)
{
    static_cast<Thread*>(thread)->m_runnable->Run();
    return nullptr;
}

namespace {

// The requested base priority, clamped to the range the system allows for the policy.
bool SchedulingFor(std::int32_t policy, std::int32_t priority, int& systemPolicy, sched_param& parameters)
{
    int base;
    if (policy == Thread::kTimeSharing) {
        systemPolicy = SCHED_OTHER;
        base = priority + 39;
    } else if (policy == Thread::kFixedPriorityFIFO) {
        systemPolicy = SCHED_FIFO;
        base = priority + 80;
    } else {
        return false;
    }
    parameters = {};
    parameters.sched_priority
        = std::clamp(base, sched_get_priority_min(systemPolicy), sched_get_priority_max(systemPolicy));
    return true;
}

} // namespace

bool Thread::Start()
{
    // The policy is set before the thread exists: a detached thread may be gone by the time it could be changed.
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int systemPolicy;
    sched_param parameters;
    bool scheduled = SchedulingFor(m_policy, m_priority, systemPolicy, parameters);
    if (scheduled) {
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, systemPolicy);
        pthread_attr_setschedparam(&attributes, &parameters);
    }
    pthread_t thread;
    int result = pthread_create(&thread, &attributes, RunHelper, this);
    if (result != 0 && scheduled) {
        // Fixed priorities need a privilege most users lack; run at the default instead.
        pthread_attr_setinheritsched(&attributes, PTHREAD_INHERIT_SCHED);
        result = pthread_create(&thread, &attributes, RunHelper, this);
    }
    pthread_attr_destroy(&attributes);
    return result == 0;
}
