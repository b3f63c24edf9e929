/*
 * Starts a CThread's body on a detached POSIX thread that sets its own scheduling.
 * runWithPriority() claims the one permitted start, stores the settings and creates the thread;
 * threadEntry() applies them and then runs the body. A refused priority is counted and the body
 * still runs, whereas a failed creation throws.
 */
#include "Zeltrix/CPThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Zeltrix/CException.h"

namespace zeltrix {
namespace {

std::atomic<std::uint64_t> g_refusals { 0 };

void reportRefusal(const char* what, int error) noexcept
{
    // fetch_add returns the old value, so a single caller sees 0 and prints; later refusals are
    // only counted.
    if (g_refusals.fetch_add(1, std::memory_order_relaxed) == 0)
        std::fprintf(stderr, "zeltrix: the system refused %s (%s); threads run at normal priority\n", what,
            std::strerror(error));
}

} // namespace

std::uint64_t CPThread::priorityRefusals() noexcept { return g_refusals.load(std::memory_order_relaxed); }

void CPThread::runWithPriority(double realtimeShare, int importance)
{
    if (!markStarting())
        throw CParamException("CPThread::runWithPriority: the thread was started before");
    // Both settings are stored before pthread_create, since the new thread reads them at once. NaN
    // is caught first because clamp needs ordered values.
    m_realtimeShare = std::isnan(realtimeShare) ? 0.0 : std::clamp(realtimeShare, 0.0, 1.0);
    m_importance = importance;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int status = pthread_create(&thread, &attributes, &CPThread::threadEntry, this);
    pthread_attr_destroy(&attributes);
    if (status != 0) {
        abandonStart();
        throw CException(CException::kGeneric, "pthread_create failed with %d", status);
    }
}

void* CPThread::threadEntry(void* argument)
{
    auto* self = static_cast<CPThread*>(argument);
    self->applyPriority();
    self->runBody(); // drops the thread's reference: self may be gone
    return nullptr;
}

// Runs on the new thread, so it changes only that thread's scheduling.
void CPThread::applyPriority() noexcept
{
    if (m_realtimeShare > 0.0) {
        int lowest = sched_get_priority_min(SCHED_FIFO);
        int highest = sched_get_priority_max(SCHED_FIFO);
        sched_param parameters {};
        // On Linux, where this range is 1 to 99, a share of 0.5 gives 1 + lround(49.0) = 50.
        parameters.sched_priority = lowest + static_cast<int>(std::lround(m_realtimeShare * (highest - lowest)));
        int status = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
        if (status != 0)
            reportRefusal("a fixed thread priority", status);
        return;
    }
    if (m_importance == 0)
        return;
    // On Linux the nice value belongs to each thread.
    const id_t thread = static_cast<id_t>(gettid());
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        reportRefusal("reading the thread priority", errno);
        return;
    }
    // A lower nice value means a higher priority, hence the subtraction: from 0, importance 5 asks
    // for -5 and importance 30 is held at -20.
    long wanted = std::clamp(static_cast<long>(current) - m_importance, -20L, 19L);
    if (setpriority(PRIO_PROCESS, thread, static_cast<int>(wanted)) != 0)
        reportRefusal("a higher thread priority", errno);
}

} // namespace zeltrix
