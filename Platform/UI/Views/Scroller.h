#pragma once
// A scroller as its owner sees it: a value from 0 to 1, the knob's share of the track, whether
// it is enabled, and the part the user hit last, which is sent to the owner as an action. It
// needs no window: ScrollBar shows one, tests drive one directly with hit().
#include <functional>

namespace ui {

class Scroller {
public:
    // Parts a user can hit.
    enum Part {
        NoPart = 0,
        DecrementPage = 1,
        Knob = 2,
        IncrementPage = 3,
        DecrementLine = 4,
        IncrementLine = 5,
        KnobSlot = 6,
        // Only scrollers whose knob can be resized report these (zoom scrollers).
        ZoomKnobLeft = 7,
        ZoomKnobRight = 8,
    };
    using Action = std::function<void(Scroller& sender)>;
    // Told of every change made by the owner, so a widget can show it.
    using ChangeObserver = std::function<void()>;

    explicit Scroller(bool isZoomScroller = false)
        : m_isZoomScroller(isZoomScroller)
    {
    }
    Scroller(const Scroller&) = delete;
    Scroller& operator=(const Scroller&) = delete;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    float doubleValue() const { return m_value; }
    // Kept within 0 ... 1.
    void setDoubleValue(float value);
    float knobProportion() const { return m_knobProportion; }
    // Kept within 0 ... 1.
    void setKnobProportion(float proportion);
    void setDoubleValue(float value, float knobProportion);
    bool isZoomScroller() const { return m_isZoomScroller; }

    int hitPart() const { return m_hitPart; }
    void setAction(Action action) { m_action = std::move(action); }
    void setChangeObserver(ChangeObserver observer) { m_observer = std::move(observer); }

    // The user hit a part: records it, takes the value the knob was moved to (knob parts), and
    // sends the action.
    void hit(int part, float value);
    void hit(int part) { hit(part, m_value); }

private:
    void changed();

    bool m_enabled = true;
    float m_value = 0.0f;
    float m_knobProportion = 0.0f;
    bool m_isZoomScroller;
    int m_hitPart = NoPart;
    Action m_action;
    ChangeObserver m_observer;
};

} // namespace ui
