#pragma once
// Follows one drag without a nested event loop. Started by a mouse press, it is fed every drag
// and release that arrives; when none arrives for the replay interval it hands the last event
// over again (so a pointer held still outside a view keeps it scrolling). Each event or replay
// reaches the step handler; after the release's step the session ends and the finish handler
// runs.
#include <functional>

#include "Foundation/Ref.h"
#include "UI/Events/Event.h"
#include "UI/Timers/Timer.h"

namespace ui {

class MouseTracking {
public:
    // The event, and whether it is a new one (false for a replay of the previous event).
    using Step = std::function<void(const foundation::Ref<Event>& event, bool isNewEvent)>;
    using Finish = std::function<void()>;

    MouseTracking() = default;
    ~MouseTracking();
    MouseTracking(const MouseTracking&) = delete;
    MouseTracking& operator=(const MouseTracking&) = delete;

    bool isTracking() const { return m_tracking; }
    // Replaces any session under way (which ends without its finish handler). A replay
    // interval of 0 or less replays at the shortest usable interval, 10 ms.
    void start(const foundation::Ref<Event>& first, double replayInterval, Step step, Finish finish);
    // A drag or a release; other events are ignored.
    void feed(const foundation::Ref<Event>& event);
    // Ends the session without its finish handler (the view is going away).
    void cancel();

private:
    void handle(const foundation::Ref<Event>& event, bool isNewEvent);
    void armReplay();

    bool m_tracking = false;
    double m_replayInterval = 0.0;
    foundation::Ref<Event> m_last;
    foundation::Ref<Timer> m_replay;
    Step m_step;
    Finish m_finish;
};

} // namespace ui
