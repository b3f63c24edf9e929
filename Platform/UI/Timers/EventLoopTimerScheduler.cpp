/*
 * Gives each scheduled timer a QTimer whose timeout calls fire, and keeps a map entry whose
 * reference holds the timer until unschedule removes it.
 */
#include "UI/Timers/EventLoopTimerScheduler.h"

#include <cmath>

#include <QTimer>

namespace ui {

EventLoopTimerScheduler::EventLoopTimerScheduler() = default;

EventLoopTimerScheduler::~EventLoopTimerScheduler()
{
    for (auto& [timer, entry] : m_entries) {
        // A timer that outlives the scheduler must not call unschedule on it later.
        entry.timer->setScheduler(nullptr);
        delete entry.qtimer;
    }
}

void EventLoopTimerScheduler::schedule(Timer& timer)
{
    auto* qtimer = new QTimer(&m_owner);
    qtimer->setTimerType(Qt::PreciseTimer);
    qtimer->setSingleShot(!timer.repeats());
    // Seconds become whole milliseconds, a negative interval counting as zero: 0.25 gives 250.
    qtimer->setInterval(static_cast<int>(std::lround(std::max(0.0, timer.timeInterval()) * 1000.0)));
    Timer* key = &timer;
    QObject::connect(qtimer, &QTimer::timeout, &m_owner, [key] { key->fire(); });
    m_entries[key] = Entry { foundation::Ref<Timer>(&timer), qtimer };
    qtimer->start();
}

void EventLoopTimerScheduler::unschedule(Timer& timer)
{
    auto found = m_entries.find(&timer);
    if (found == m_entries.end())
        return;
    Entry entry = std::move(found->second);
    m_entries.erase(found);
    entry.qtimer->stop();
    // It may be the timer whose timeout is being delivered.
    entry.qtimer->deleteLater();
}

} // namespace ui
