#include "Middleman/MiddlemanTimer.h"

#include "Foundation/RunLoopThread.h"
#include "Foundation/ThreadKind.h"
#include "Middleman/MiddleMan.h"
#include "Middleman/MiddleManSequencer.h"
#include "Middleman/MiddlemanThread.h"

MiddlemanTimer::~MiddlemanTimer() { stop(); }

void MiddlemanTimer::start(MiddleMan* middleMan, foundation::RunLoopThread* runLoop)
{
    if (middleMan)
        m_middleMan = middleMan;
    if (runLoop)
        m_runLoop = runLoop;
    if (m_timer.load() != 0 || !m_runLoop)
        return;
    m_timer.store(m_runLoop->addTimer(kInterval, true, [this] { timerProc(); }));
}

void MiddlemanTimer::timerProc()
{
    SEQUENCER_THREAD;
    m_ticks.fetch_add(1);
    MiddlemanThread* thread = m_middleMan ? m_middleMan->thread() : nullptr;
    if (MiddleManSequencer* sequencer = thread ? thread->sequencer() : nullptr)
        sequencer->timerProc();
}

bool MiddlemanTimer::fire()
{
    return m_runLoop && m_runLoop->postAndWait([this] { timerProc(); });
}

void MiddlemanTimer::stop()
{
    const std::uint64_t timer = m_timer.exchange(0);
    if (timer != 0 && m_runLoop)
        m_runLoop->removeTimer(timer);
}
