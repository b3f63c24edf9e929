#pragma once
// Synthetic presses, drags and releases for a timeline without a window, a host delegate that
// records what the timeline tells it, a timeline fixture driven by both on a clock the test
// moves, and a count of one notification.
#include <vector>

#include "Foundation/NotificationCenter.h"
#include "Plinthe/Support/TimelineMarker.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"
#include "Verdanel/Recording/Timeline/BasicTimelinePlayheadDelegate.h"
#include "Verdanel/Tests/TimelineFixture.h"

namespace timelinetest {

class Mouse {
public:
    explicit Mouse(BasicTimeline& timeline)
        : m_timeline(timeline)
    {
        // Snapping follows the Ctrl key held now: none unless a test says so.
        ui::KeyboardState::overrideModifierFlags(0);
    }
    ~Mouse() { ui::KeyboardState::overrideModifierFlags(std::nullopt); }

    void press(float x, float y, std::uint32_t flags = 0, int clicks = 1)
    {
        send(ui::Event::Type::LeftMouseDown, x, y, flags, clicks);
    }
    void drag(float x, float y, std::uint32_t flags = 0) { send(ui::Event::Type::LeftMouseDragged, x, y, flags, 1); }
    void release(float x, float y, std::uint32_t flags = 0) { send(ui::Event::Type::LeftMouseUp, x, y, flags, 1); }
    void click(float x, float y, std::uint32_t flags = 0)
    {
        press(x, y, flags);
        release(x, y, flags);
    }

private:
    void send(ui::Event::Type type, float x, float y, std::uint32_t flags, int clicks)
    {
        m_timeline.dispatchMouseEvent(ui::Event::mouseEvent(type, ui::Point { x, y }, flags, clicks));
    }

    BasicTimeline& m_timeline;
};

inline constexpr std::uint32_t kShift = ui::Event::kShiftKeyMask;
inline constexpr std::uint32_t kCommand = ui::Event::kCommandKeyMask;

// A host's delegate: records the playheads and removed markers it is told of, and keeps the
// removed markers alive (as a host keeps them to put back on undo).
class TimelineHost : public foundation::Object,
                     public BasicTimelinePlayheadDelegate,
                     public BasicTimelineMarkerProtocol {
public:
    std::vector<double> playheads;
    std::vector<TimelineMarker*> created;
    std::vector<TimelineMarker*> removed;
    std::vector<foundation::Ref<TimelineMarker>> kept;
    bool allowsCreation = true;
    bool allowsRemoval = true;

    void setPlayhead(double beats) override { playheads.push_back(beats); }
    bool shouldCreateMarker() override { return allowsCreation; }
    void didCreateMarker(TimelineMarker* marker) override { created.push_back(marker); }
    bool shouldRemoveMarker() override { return allowsRemoval; }
    void didRemoveMarker(TimelineMarker* marker) override
    {
        removed.push_back(marker);
        kept.emplace_back(marker);
    }
};

struct PostCount {
    std::vector<foundation::Notification> posted;
    foundation::ObserverToken token;
    explicit PostCount(const char* name)
        : token(foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification& n) { posted.push_back(n); }))
    {
    }
    std::size_t count() const { return posted.size(); }
};

struct ManualClock {
    ui::ManualTimerScheduler clock;
};

// A windowless timeline under the mouse, its delegate a recording host, its song snapping to
// whole beats; drags held outside replay only when the test moves the clock.
struct MouseFixture : ManualClock, TimelineFixture {
    foundation::Ref<TimelineHost> host { new TimelineHost };
    Mouse mouse;

    MouseFixture(float width, float height, unsigned rows, double end, float pixelsPerBeat,
        const std::function<void(BasicTimeline&)>& configure = {})
        : TimelineFixture(width, height, rows, end, pixelsPerBeat, configure)
        , mouse(*timeline)
    {
        timeline->setDelegate(host.get());
        model->setSnapping(true);
        model->setQuantization(1.0);
    }
};

} // namespace timelinetest
