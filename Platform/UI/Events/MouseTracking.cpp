/*
 * Runs a drag session as a cycle of events and one-shot timers. Starting a session only arms the
 * timer and does not call the step. Fed events and timer replays meet in handle, which drops the
 * pending timer, calls the step, then either ends the session on a release or arms the timer
 * again.
 */
#include "UI/Events/MouseTracking.h"

#include <algorithm>

namespace ui {

using foundation::Ref;

namespace {

constexpr double kShortestReplayInterval = 0.01;

} // namespace

MouseTracking::~MouseTracking() { cancel(); }

void MouseTracking::start(const Ref<Event>& first, double replayInterval, Step step, Finish finish)
{
    cancel();
    m_tracking = true;
    m_replayInterval = std::max(replayInterval, kShortestReplayInterval);
    m_last = first;
    m_step = std::move(step);
    m_finish = std::move(finish);
    armReplay();
}

void MouseTracking::feed(const Ref<Event>& event)
{
    if (!m_tracking || !event)
        return;
    if (event->type() != Event::Type::LeftMouseDragged && event->type() != Event::Type::LeftMouseUp)
        return;
    // Newness is judged by object identity, so feeding the last event object again counts as a
    // replay.
    handle(event, event.get() != m_last.get());
}

void MouseTracking::cancel()
{
    if (m_replay)
        m_replay->invalidate();
    m_replay = nullptr;
    m_tracking = false;
    m_step = nullptr;
    m_finish = nullptr;
    m_last = nullptr;
}

void MouseTracking::handle(const Ref<Event>& event, bool isNewEvent)
{
    if (m_replay)
        m_replay->invalidate();
    m_replay = nullptr;
    // The handlers may start another session from inside; keep this one's own.
    Step step = m_step;
    if (step)
        step(event, isNewEvent);
    // The step may have cancelled the session.
    if (!m_tracking)
        return;
    m_last = event;
    if (event->isMouseUp()) {
        // Moved out first because cancel clears it; run last so that it may start a new session.
        Finish finish = std::move(m_finish);
        cancel();
        if (finish)
            finish();
        return;
    }
    armReplay();
}

void MouseTracking::armReplay()
{
    m_replay = Timer::scheduledTimer(m_replayInterval, false, [this](Timer&) {
        m_replay = nullptr;
        if (m_tracking && m_last)
            handle(m_last, false);
    });
}

} // namespace ui
