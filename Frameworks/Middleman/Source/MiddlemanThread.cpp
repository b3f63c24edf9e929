/*
 * Builds the sequencer thread's objects on that thread and takes them down once it has ended.
 * start opens MIDI and launches the run loop with threadProc, which makes the port, timer,
 * sequencer, control surface and sync object in turn. Port and timer both work through m_runLoop,
 * and requested ticks go through the timer's fire.
 */
#include "Middleman/MiddlemanThread.h"

#include <pthread.h>

#include "Foundation/ThreadKind.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanMessagingPort.h"
#include "Middleman/MiddlemanTimer.h"
#include "Middleman/MidiServices.h"

MiddlemanThread::MiddlemanThread(foundation::RunLoopThread::TimeSource timeSource)
    : m_runLoop("sequencer", std::move(timeSource))
{
}

MiddlemanThread::~MiddlemanThread() { stop(); }

bool MiddlemanThread::start(MiddleMan* middleMan)
{
    if (m_runLoop.isRunning())
        return false;
    // Opened ahead of the thread, because threadProc asks the same services for the control
    // surface and the sync object.
    MidiServices::current().OpenMidi(middleMan);
    m_midiOpened = true;
    m_initialized.store(false);
    return m_runLoop.start([this, middleMan] { threadProc(middleMan); });
}

void MiddlemanThread::threadProc(MiddleMan* middleMan)
{
    foundation::ThreadKindMark::MarkForLife(foundation::ThreadKind::Sequencer);
    // Best effort: under time-sharing scheduling the system refuses it, which changes nothing.
    adjustThreadPriority(kPriorityBoost);
    m_port = std::make_unique<MiddlemanMessagingPort>();
    m_port->create(middleMan, &m_runLoop);
    m_timer = std::make_unique<MiddlemanTimer>();
    if (!m_operatingNonRealTime.load())
        m_timer->start(middleMan, &m_runLoop);
    m_sequencer = MiddleManSequencer::create();
    m_sequencer->setOwner(middleMan);
    // Surface moves reach the engine through this thread, as the MiddleMan's parameter overrides.
    m_controlSurface = MidiServices::current().newControlSurface([middleMan](int row, int parameter, float value) {
        if (middleMan)
            middleMan->postOverrideForParameter(parameter, row, value);
    });
    m_sync = MidiServices::current().newSync();
    m_initialized.store(true);
}

// May run twice, as when the destructor follows an explicit stop: the port and timer objects stay
// in place, and the cleared m_midiOpened prevents a second CloseMidi.
void MiddlemanThread::stop()
{
    if (m_port)
        m_port->destroy();
    // Whatever runs on the thread finishes first; only then is anything destroyed.
    m_runLoop.quit();
    if (m_timer)
        m_timer->stop();
    m_sequencer = nullptr;
    m_sync.reset();
    m_controlSurface.reset();
    m_initialized.store(false);
    if (m_midiOpened) {
        m_midiOpened = false;
        MidiServices::current().CloseMidi();
    }
}

void MiddlemanThread::operateNonRealTime(bool nonRealTime)
{
    // Stored before the timer is looked at, so a thread started later finds it in threadProc and
    // leaves the timer unscheduled.
    m_operatingNonRealTime.store(nonRealTime);
    if (!m_timer)
        return;
    // When the loop does not run, postAndWait fails and the timer is stopped directly from the
    // calling thread.
    if (nonRealTime) {
        // Removed on the sequencer thread, so that no tick is under way when this returns.
        if (!m_runLoop.postAndWait([this] { m_timer->stop(); }))
            m_timer->stop();
    } else {
        m_timer->start(nullptr, &m_runLoop);
    }
}

bool MiddlemanThread::threadRunOnce() { return m_timer && m_timer->fire(); }

bool MiddlemanThread::runOnceOnTimerThread() { return m_timer && m_timer->fire(); }

int MiddlemanThread::getThreadPolicy(int* policy, int* priority)
{
    sched_param parameters {};
    const int status = pthread_getschedparam(pthread_self(), policy, &parameters);
    if (status == 0)
        *priority = parameters.sched_priority;
    return status;
}

int MiddlemanThread::setThreadPolicy(int policy, int priority)
{
    int current = 0;
    sched_param parameters {};
    if (pthread_getschedparam(pthread_self(), &current, &parameters) != 0)
        return -1;
    parameters.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), policy, &parameters);
}

// Keeps the policy and moves the priority relative to its present value: with a delta of 10,
// priority 20 leads to a request for 30. If reading fails, nothing is set.
int MiddlemanThread::adjustThreadPriority(int delta)
{
    int policy = 0, priority = 0;
    const int status = getThreadPolicy(&policy, &priority);
    if (status != 0)
        return status;
    return setThreadPolicy(policy, priority + delta);
}
