#pragma once
// Timers on the Qt event loop of the main thread, one QTimer each.
#include <map>

#include <QObject>

#include "Foundation/Ref.h"
#include "UI/Timers/TimerScheduler.h"

class QTimer;

namespace ui {

class EventLoopTimerScheduler final : public TimerScheduler {
public:
    EventLoopTimerScheduler();
    ~EventLoopTimerScheduler() override;

    void schedule(Timer& timer) override;
    void unschedule(Timer& timer) override;

private:
    struct Entry {
        foundation::Ref<Timer> timer;
        QTimer* qtimer;
    };
    QObject m_owner;
    std::map<Timer*, Entry> m_entries;
};

} // namespace ui
