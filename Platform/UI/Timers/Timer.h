#pragma once
// A timer on the main thread: fires its callback once or repeatedly until invalidated. The
// installed scheduler runs it (the Qt event loop in programs, a manual clock in tests); while
// it is valid the scheduler keeps it alive.
#include <functional>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace ui {

class TimerScheduler;

class Timer : public foundation::Object {
public:
    using Callback = std::function<void(Timer&)>;

    // Scheduled at once with the current scheduler; interval in seconds.
    static foundation::Ref<Timer> scheduledTimer(double interval, bool repeats, Callback callback);
    ~Timer() override;

    double timeInterval() const { return m_interval; }
    bool repeats() const { return m_repeats; }
    bool isValid() const { return m_valid; }
    // Stops it for good; safe from its own callback.
    void invalidate();

    // Schedulers only: runs the callback; a timer that does not repeat is invalidated first.
    void fire();
    // Schedulers only: the one that runs the timer, null once it is gone.
    void setScheduler(TimerScheduler* scheduler) { m_scheduler = scheduler; }

private:
    Timer(double interval, bool repeats, Callback callback);

    double m_interval;
    bool m_repeats;
    bool m_valid = true;
    Callback m_callback;
    TimerScheduler* m_scheduler = nullptr;
};

} // namespace ui
