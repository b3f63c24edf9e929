#include "UI/TimerScheduler.h"

#include "UI/EventLoopTimerScheduler.h"

namespace ui {

namespace {

TimerScheduler* g_installed = nullptr;

TimerScheduler& eventLoopScheduler()
{
    // Never destroyed: timers may still be scheduled when the process ends.
    static auto* scheduler = new EventLoopTimerScheduler;
    return *scheduler;
}

} // namespace

TimerScheduler& TimerScheduler::current() { return g_installed ? *g_installed : eventLoopScheduler(); }

TimerScheduler* TimerScheduler::install(TimerScheduler* scheduler)
{
    TimerScheduler* previous = g_installed;
    g_installed = scheduler;
    return previous;
}

} // namespace ui
