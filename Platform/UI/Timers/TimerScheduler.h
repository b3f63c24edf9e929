#pragma once
// Runs timers. One scheduler serves the process at a time: by default the Qt event loop's;
// tests install a ManualTimerScheduler and move its clock themselves.
#include "UI/Timers/Timer.h"

namespace ui {

class TimerScheduler {
public:
    virtual ~TimerScheduler() = default;

    // The scheduler keeps the timer alive until unscheduled.
    virtual void schedule(Timer& timer) = 0;
    virtual void unschedule(Timer& timer) = 0;

    static TimerScheduler& current();
    // Null goes back to the event-loop scheduler. Answers the one replaced. Timers already
    // scheduled stay with the scheduler that has them.
    static TimerScheduler* install(TimerScheduler* scheduler);
};

} // namespace ui
