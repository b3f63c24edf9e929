/*
 * Mirrors a Scroller in a Qt scroll bar and turns the user's actions into hits on it. The
 * scroller's change observer runs showScroller, and Qt's actionTriggered runs userAction. While
 * m_showing is set the bar is being filled from the scroller, and actions are ignored.
 */
#include "UI/Views/ScrollBar.h"

#include <cmath>

namespace ui {

namespace {

// Steps of the Qt range for the scroller's 0 ... 1 track.
constexpr int kResolution = 100000;

} // namespace

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    m_scroller.setChangeObserver([this] { showScroller(); });
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { userAction(action); });
    showScroller();
}

ScrollBar::~ScrollBar() { m_scroller.setChangeObserver(nullptr); }

void ScrollBar::showScroller()
{
    m_showing = true;
    const int page = static_cast<int>(std::lround(m_scroller.knobProportion() * kResolution));
    // A knob proportion of 0.25 gives page 25000 and maximum 75000, so a value of 0.5 stands at
    // 37500. The range is set before the value because Qt clamps the value to it.
    const int maximum = std::max(0, kResolution - page);
    setRange(0, maximum);
    setPageStep(std::max(page, 1));
    setSingleStep(std::max(page / 10, 1));
    setValue(static_cast<int>(std::lround(m_scroller.doubleValue() * maximum)));
    setEnabled(m_scroller.isEnabled());
    m_showing = false;
}

void ScrollBar::userAction(int action)
{
    if (m_showing)
        return;
    int part = Scroller::NoPart;
    switch (action) {
    case SliderSingleStepSub:
        part = Scroller::DecrementLine;
        break;
    case SliderSingleStepAdd:
        part = Scroller::IncrementLine;
        break;
    case SliderPageStepSub:
        part = Scroller::DecrementPage;
        break;
    case SliderPageStepAdd:
        part = Scroller::IncrementPage;
        break;
    case SliderMove:
    case SliderToMinimum:
    case SliderToMaximum:
        part = Scroller::Knob;
        break;
    default:
        return;
    }
    // Qt sends actionTriggered when the slider position has moved but value() is still the old
    // one.
    const int position = sliderPosition();
    // Steps are the owner's to make: put the bar back, the owner sets the value it chooses.
    if (part != Scroller::Knob)
        setSliderPosition(value());
    const float knobValue = maximum() > 0 ? static_cast<float>(position) / static_cast<float>(maximum()) : 0.0f;
    m_scroller.hit(part, part == Scroller::Knob ? knobValue : m_scroller.doubleValue());
}

} // namespace ui
