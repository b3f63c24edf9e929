#include "UI/Timers/TimerScheduler.h"

#include "UI/Timers/EventLoopTimerScheduler.h"

namespace ui {

namespace {

TimerScheduler* g_installedScheduler = nullptr;

TimerScheduler& eventLoopScheduler()
{
    // Never destroyed: timers may still be scheduled when the process ends.
    static auto* scheduler = new EventLoopTimerScheduler;
    return *scheduler;
}

} // namespace

TimerScheduler& TimerScheduler::current()
{
    return g_installedScheduler ? *g_installedScheduler : eventLoopScheduler();
}

TimerScheduler* TimerScheduler::install(TimerScheduler* scheduler)
{
    TimerScheduler* previous = g_installedScheduler;
    g_installedScheduler = scheduler;
    return previous;
}

} // namespace ui
