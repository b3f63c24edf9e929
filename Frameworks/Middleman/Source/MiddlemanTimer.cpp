/*
 * Schedules a repeating run-loop timer whose callback, timerProc, passes each tick to the owner's
 * sequencer. fire sends the same callback through the loop on request.
 */
#include "Middleman/MiddlemanTimer.h"

#include "Foundation/RunLoopThread.h"
#include "Foundation/ScopeGuard.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/SequencerOwner.h"

MiddlemanTimer::~MiddlemanTimer() { stop(); }

void MiddlemanTimer::start(SequencerOwner* owner, foundation::RunLoopThread* runLoop)
{
    if (owner)
        m_owner = owner;
    if (runLoop)
        m_runLoop = runLoop;
    // The id doubles as the scheduled flag, with 0 for none.
    if (m_timer.load() != 0 || !m_runLoop)
        return;
    m_timer.store(m_runLoop->addTimer(kInterval, true, [this] { timerProc(); }));
}

void MiddlemanTimer::timerProc()
{
    SEQUENCER_THREAD;
    m_ticks.fetch_add(1);
    // Counted ended however the tick ends.
    foundation::ScopeExit ended([this] { m_ticksEnded.fetch_add(1); });
    if (MiddleManSequencer* sequencer = m_owner ? m_owner->sequencer() : nullptr)
        sequencer->timerProc();
}

bool MiddlemanTimer::fire()
{
    return m_runLoop && m_runLoop->postAndWait([this] { timerProc(); });
}

void MiddlemanTimer::stop()
{
    // The exchange gives the id to one caller only, so repeated stops, the destructor's included,
    // remove the timer once.
    const std::uint64_t timer = m_timer.exchange(0);
    if (timer != 0 && m_runLoop)
        m_runLoop->removeTimer(timer);
}
