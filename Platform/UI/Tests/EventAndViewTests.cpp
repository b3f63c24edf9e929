// Windowless views hosted by their widget: input translation, tracking, repainting, scroll
// bars and drawing.
#include <gtest/gtest.h>

#include <vector>

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include "UI/Drawing/PainterCanvas.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "UI/Views/ScrollBar.h"
#include "UI/Views/ViewWidget.h"

using foundation::Ref;
using ui::Event;

namespace {

// Records what reaches it; optionally follows every press with a tracking session.
class RecordingView : public ui::View {
public:
    // Presses, drags, releases, wheel events and copies of key events share this one list in order
    // of arrival, so the tests address them by index.
    std::vector<Ref<Event>> events;
    // Each step of a tracking session with its isNew flag: true for an event that has just
    // arrived, false when the last one is handed over again. Holding the Ref lets a test compare
    // event identity.
    std::vector<std::pair<Ref<Event>, bool>> steps;
    int finishes = 0;
    bool tracks = false;
    bool handlesKeys = true;

    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const Ref<Event>& e) override
    {
        // Recorded before a session starts, so the press is in the list even when tracking takes
        // everything that follows it.
        events.push_back(e);
        if (tracks)
            trackMouse(
                e, 0.05, [this](const Ref<Event>& s, bool isNew) { steps.emplace_back(s, isNew); },
                [this] { ++finishes; });
    }
    void mouseDragged(const Ref<Event>& e) override { events.push_back(e); }
    void mouseUp(const Ref<Event>& e) override { events.push_back(e); }
    void scrollWheel(const Ref<Event>& e) override { events.push_back(e); }
    bool keyDown(const Event& e) override
    {
        if (!handlesKeys)
            return false;
        // The event comes as a plain reference, with no Ref to keep, so a new event with the same
        // characters and modifiers is stored instead.
        events.push_back(Event::keyEvent(e.characters(), e.modifierFlags()));
        return true;
    }
};

// The parent owns the widget and deletes it in its own destructor. Members go in reverse order, so
// the view, declared first, is released only after the widget has gone; keep that order when
// adding members.
struct Hosted {
    Ref<RecordingView> view { new RecordingView };
    QWidget parent;
    ui::ViewWidget* widget;

    Hosted()
        : widget(new ui::ViewWidget(view, &parent))
    {
        // The width matters to the tracking test, whose drag to x = 250 has to land outside the
        // widget.
        widget->resize(200, 100);
    }
};

TEST(ViewWidget, TranslatesMouseInputWithClickCounts)
{
    Hosted hosted;
    // Qt's Control modifier is expected back as the command mask, while Shift stays Shift.
    uitest::press(*hosted.widget, QPointF(10, 20), Qt::ShiftModifier | Qt::ControlModifier);
    uitest::drag(*hosted.widget, QPointF(30, 25));
    uitest::release(*hosted.widget, QPointF(31, 26));
    uitest::doubleClick(*hosted.widget, QPointF(50, 50));

    auto& events = hosted.view->events;
    // Press, drag and release fill indexes 0 to 2; the double click adds four more, with its first
    // press at 3 and its second at 5.
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0]->type(), Event::Type::LeftMouseDown);
    EXPECT_EQ(events[0]->locationInView(), (ui::Point { 10, 20 }));
    EXPECT_EQ(events[0]->modifierFlags(), Event::kShiftKeyMask | Event::kCommandKeyMask);
    EXPECT_EQ(events[1]->type(), Event::Type::LeftMouseDragged);
    EXPECT_EQ(events[1]->locationInView(), (ui::Point { 30, 25 }));
    EXPECT_EQ(events[2]->type(), Event::Type::LeftMouseUp);
    // The double click: a first press, then a second one that counts two.
    EXPECT_EQ(events[3]->clickCount(), 1);
    EXPECT_EQ(events[5]->type(), Event::Type::LeftMouseDown);
    EXPECT_EQ(events[5]->clickCount(), 2);
}

TEST(ViewWidget, KeysBecomeCharacterCodesAndUnhandledKeysGoToTheParent)
{
    Hosted hosted;
    // The arrows, Backspace and Delete are sent without text, so their code has to come from the
    // Qt key; the letter comes from its text. Backspace and Delete must stay two different codes.
    const struct {
        int key;
        QString text;
        char16_t expected;
    } cases[] = {
        { Qt::Key_Up, {}, Event::kUpArrowFunctionKey },
        { Qt::Key_Down, {}, Event::kDownArrowFunctionKey },
        { Qt::Key_Left, {}, Event::kLeftArrowFunctionKey },
        { Qt::Key_Right, {}, Event::kRightArrowFunctionKey },
        { Qt::Key_Backspace, {}, Event::kDeleteCharacter },
        { Qt::Key_Delete, {}, Event::kDeleteFunctionKey },
        { Qt::Key_A, QStringLiteral("a"), u'a' },
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(uitest::key(*hosted.widget, c.key, Qt::NoModifier, c.text));
        EXPECT_EQ(hosted.view->events.back()->firstCharacter(), c.expected) << c.key;
    }
    // From here keyDown answers false, and the key has to be reported as not handled.
    hosted.view->handlesKeys = false;
    EXPECT_FALSE(uitest::key(*hosted.widget, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z")));
}

TEST(ViewWidget, AWheelBurstReachesTheViewAsOneEvent)
{
    Hosted hosted;
    uitest::wheel(*hosted.widget, QPointF(5, 5), 1);
    uitest::wheel(*hosted.widget, QPointF(5, 5), 2);
    // Wheel steps are held until the event loop runs, then delivered as their sum: 1 + 2 = 3.
    EXPECT_TRUE(hosted.view->events.empty());
    uitest::processEvents();
    ASSERT_EQ(hosted.view->events.size(), 1u);
    EXPECT_FLOAT_EQ(hosted.view->events[0]->deltaY(), 3.0f);
    // The sum starts again from zero after a delivery, so this step arrives as -1 and not as 2.
    uitest::wheel(*hosted.widget, QPointF(5, 5), -1);
    uitest::processEvents();
    ASSERT_EQ(hosted.view->events.size(), 2u);
    EXPECT_FLOAT_EQ(hosted.view->events[1]->deltaY(), -1.0f);
}

TEST(MouseTracking, ReplaysTheLastEventUntilTheReleaseEndsTheSession)
{
    // Replays run on this clock, so time moves only through advance() and the step counts below
    // are exact.
    ui::ManualTimerScheduler clock;
    Hosted hosted;
    hosted.view->tracks = true;
    uitest::press(*hosted.widget, QPointF(10, 10));
    // Nothing new arrives: the press itself is handed over again, as a replay.
    clock.advance(0.05);
    // The press that opens the session is no step by itself; the first step comes when the 0.05
    // second interval has passed.
    ASSERT_EQ(hosted.view->steps.size(), 1u);
    EXPECT_FALSE(hosted.view->steps[0].second);
    // Outside the 200 wide widget, yet the session still gets it, at once and without the clock
    // moving.
    uitest::drag(*hosted.widget, QPointF(250, 10));
    ASSERT_EQ(hosted.view->steps.size(), 2u);
    EXPECT_TRUE(hosted.view->steps[1].second);
    // A new event restarts the wait; held still, the drag is replayed at the interval.
    clock.advance(0.049);
    EXPECT_EQ(hosted.view->steps.size(), 2u);
    // 0.049 + 0.075 puts the clock 0.124 s after the drag: replays fell due at 0.05 and 0.10, the
    // next only at 0.15, so two steps become four.
    clock.advance(0.075);
    ASSERT_EQ(hosted.view->steps.size(), 4u);
    // A replay hands over the very same event object, not a copy.
    EXPECT_EQ(hosted.view->steps[3].first.get(), hosted.view->steps[1].first.get());
    EXPECT_FALSE(hosted.view->steps[3].second);

    uitest::release(*hosted.widget, QPointF(250, 10));
    EXPECT_EQ(hosted.view->steps.back().first->type(), Event::Type::LeftMouseUp);
    EXPECT_EQ(hosted.view->finishes, 1);
    EXPECT_FALSE(hosted.view->isTrackingMouse());
    clock.advance(1.0);
    // One replayed press, the drag, its two replays and the release make five; a further second
    // adds none, since the session's timer has stopped.
    EXPECT_EQ(hosted.view->steps.size(), 5u);
    // Drags and releases went to the session, not to the view's own handlers.
    EXPECT_EQ(hosted.view->events.size(), 1u);
}

TEST(View, KeepsItsDirtyRegionAndMovesItWithTheImage)
{
    // No widget hosts this view: the dirty region is kept by the view itself.
    Ref<RecordingView> view(new RecordingView);
    view->setFrameSize(ui::Size { 100, 50 });
    view->displayIfNeeded();
    EXPECT_FALSE(view->needsDisplay());
    view->setNeedsDisplayInRect(ui::Rect { 10.5f, 5, 10, 10 });
    // Fractions round outwards: 10.5 to 20.5 touches columns 10 to 20, eleven of them.
    EXPECT_EQ(view->dirtyRegion(), QRegion(10, 5, 11, 10));
    view->scrollImage(-8, 0);
    EXPECT_EQ(view->dirtyRegion(), QRegion(2, 5, 11, 10));
    // What would fall outside the view is forgotten.
    view->setNeedsDisplayInRect(ui::Rect { 90, 0, 30, 50 });
    // The second rectangle would reach x = 120; cut at the width of 100, it keeps 10 of its 30
    // columns.
    EXPECT_EQ(view->dirtyRegion(), QRegion(2, 5, 11, 10) + QRegion(90, 0, 10, 50));
}

TEST(PainterCanvas, FramesStayOnWholePixelsAtEveryDensity)
{
    for (const qreal ratio : { 1.0, 2.0 }) {
        QImage image(QSize(20, 10) * ratio, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&image);
            ui::PainterCanvas canvas(painter);
            // Left unrounded, the frame would span 5.3 to 6.3, or device columns 10.6 to 12.6 at
            // density 2, and antialiasing could turn its edges grey.
            canvas.frameRect(ui::Rect { 5.3f, 0, 1, 10 }, Qt::black);
        }
        // One logical pixel, fully black: ratio device columns, nothing grey beside them.
        int black = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, static_cast<int>(5 * ratio));
            EXPECT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << "x " << x << " ratio " << ratio;
            black += pixel == qRgb(0, 0, 0);
        }
        EXPECT_EQ(black, static_cast<int>(ratio));
    }
}

TEST(ScrollBar, HandsClicksToItsOwnerAndShowsWhatTheOwnerSets)
{
    ui::ScrollBar bar(Qt::Horizontal);
    ui::Scroller& scroller = bar.scroller();
    scroller.setDoubleValue(0.25f, 0.5f);
    std::vector<std::pair<int, float>> hits;
    // The action only records and never sets a value, which is what lets the loop check that the
    // bar does not move by itself.
    scroller.setAction([&](ui::Scroller& s) { hits.emplace_back(s.hitPart(), s.doubleValue()); });

    const struct {
        QAbstractSlider::SliderAction action;
        int part;
    } cases[] = {
        { QAbstractSlider::SliderPageStepAdd, ui::Scroller::IncrementPage },
        { QAbstractSlider::SliderPageStepSub, ui::Scroller::DecrementPage },
        { QAbstractSlider::SliderSingleStepAdd, ui::Scroller::IncrementLine },
        { QAbstractSlider::SliderSingleStepSub, ui::Scroller::DecrementLine },
    };
    const int before = bar.value();
    for (const auto& c : cases) {
        bar.triggerAction(c.action);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.back().first, c.part);
        // The owner did not move the scroller, so the bar stays where it was.
        EXPECT_EQ(bar.value(), before);
    }
    // QAbstractSlider reports a changed position as a drag only while the slider is down, so this
    // has to come before setSliderPosition.
    bar.setSliderDown(true);
    bar.setSliderPosition(bar.maximum());
    EXPECT_EQ(hits.back().first, ui::Scroller::Knob);
    EXPECT_FLOAT_EQ(hits.back().second, 1.0f);

    scroller.setDoubleValue(0.5f, 0.25f);
    // The second argument is the knob's share: 0.25 becomes a page step of 25000, and the value
    // 0.5 lands halfway along the bar's range.
    EXPECT_EQ(bar.pageStep(), 25000);
    EXPECT_EQ(bar.value(), bar.maximum() / 2);
    scroller.setEnabled(false);
    EXPECT_FALSE(bar.isEnabled());
}

} // namespace
