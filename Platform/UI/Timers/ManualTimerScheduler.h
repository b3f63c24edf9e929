#pragma once
// A scheduler whose clock moves only when told to: tests install it and advance the time to
// fire timers deterministically.
#include <cstddef>
#include <vector>

#include "Foundation/Ref.h"
#include "UI/Timers/TimerScheduler.h"

namespace ui {

class ManualTimerScheduler final : public TimerScheduler {
public:
    // Installs itself; the destructor puts the previous scheduler back.
    ManualTimerScheduler();
    ~ManualTimerScheduler() override;

    void schedule(Timer& timer) override;
    void unschedule(Timer& timer) override;

    double now() const { return m_now; }
    // Moves the clock, firing every timer that falls due on the way, in time order.
    void advance(double seconds);
    std::size_t scheduledTimerCount() const { return m_entries.size(); }

private:
    struct Entry {
        foundation::Ref<Timer> timer;
        double fireTime;
    };

    TimerScheduler* m_previous;
    double m_now = 0.0;
    std::vector<Entry> m_entries;
};

} // namespace ui
