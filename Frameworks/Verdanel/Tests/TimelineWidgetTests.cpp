// The timeline on screen (Qt's offscreen platform) driven by synthetic keys, mouse drags and
// scroll-bar actions: zoom keys, scrolling, autoscroll, marker deletion, nudging, select all,
// next and previous marker, menu validation and the row layout.
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "Foundation/NotificationCenter.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Tests/ApplicationEnvironment.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"
#include "Verdanel/Recording/Timeline/BasicTimelineWidget.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Verdanel/Tests/TimelineFixture.h"
#include "Verdanel/Tests/TimelineMouse.h"

using namespace timelinetest;

namespace {

// Agrees to each creation and removal and notes the removed markers. It holds bare pointers and no
// references, so the tests only count the entries and never follow them.
class MarkerHost : public foundation::Object, public BasicTimelineMarkerProtocol {
public:
    std::vector<TimelineMarker*> removed;
    bool shouldCreateMarker() override { return true; }
    void didCreateMarker(TimelineMarker*) override { }
    bool shouldRemoveMarker() override { return true; }
    void didRemoveMarker(TimelineMarker* marker) override { removed.push_back(marker); }
};

// A window holding a timeline widget of a song, 600 x 300 including the scroll bars.
struct WidgetFixture : SongFixture {
    FakeTransport transport;
    QWidget window;
    // Owned by the window as its Qt child, which deletes it; this pointer must not be deleted
    // here.
    BasicTimelineWidget* widget;
    Ref<BasicTimelineCoordinator> coordinator;
    Ref<MarkerHost> host { new MarkerHost };

    WidgetFixture(
        unsigned rows, double end, float pixelsPerBeat, const std::function<void(BasicTimeline&)>& configure = {})
        : SongFixture(rows, end)
        , widget(new BasicTimelineWidget(&window))
        , coordinator(new BasicTimelineCoordinator(&transport))
    {
        // Pins the modifier keys to none, so that a Ctrl key held on the machine running the tests
        // cannot change how drags snap.
        ui::KeyboardState::overrideModifierFlags(0);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the widget fills the whole window, so the view loses only the scroll
        // bars' share of the 600 x 300.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        BasicTimeline& t = timeline();
        coordinator->setTimeline(&t);
        t.setCoordinator(coordinator.get());
        t.setDelegate(host.get());
        // Makes the coordinator the next stop after the timeline in the responder chain. Keys and
        // actions the timeline does not take reach it this way, which the key and selectAll tests
        // rely on.
        t.setNextResponder(coordinator.get());
        // Runs with the coordinator and delegate in place but before any model or pattern is
        // bound, so a test's choice of rows and rulers is made before there is a song to show.
        if (configure)
            configure(t);
        model->setPixelsPerBeat(pixelsPerBeat);
        t.bindToModel(model.get());
        t.bindToPattern(pattern);
        window.resize(600, 300);
        window.show();
        // Lets Qt deliver the show and layout events first; the tests read the view's bounds
        // straight after construction and need the final size.
        uitest::processEvents();
    }

    BasicTimeline& timeline() { return widget->timeline(); }
    QWidget& view() { return widget->timelineView(); }
    // In the model's index order, so a comparison checks the order as well as the positions.
    std::vector<double> markerPositions() const
    {
        std::vector<double> positions;
        for (std::uint32_t i = 0; i < model->numberOfMarkers(); ++i)
            positions.push_back(model->markerAtIndex(i)->position());
        return positions;
    }
    // Answers for the first selected marker only. Both no selection and an empty one give -1.0,
    // which no marker in these tests can have as its position.
    double selectedPosition() const
    {
        BasicMarkerSelection* selection = coordinator->markerSelection();
        return selection && !selection->isEmpty() ? selection->markers().front()->position() : -1.0;
    }
};

TEST(TimelineWidget, TheArrowKeysUpAndDownZoomAndOtherKeysGoOn)
{
    // Down zooms out, and with no zoom limit set on the timeline that goes straight to the lowest
    // zoom instead of one step. Fixing the minimum at 2 makes the result known: 20 doubles to 40
    // on Up, then drops to 2 on Down.
    PreferenceOverride minimum(LoopMinimumPixelsPerBeatKey, 2.0f);
    WidgetFixture f(2, 64.0, 20.0f);
    EXPECT_TRUE(uitest::key(f.view(), Qt::Key_Up));
    EXPECT_EQ(f.timeline().pixelsPerBeat(), 40.0f);
    EXPECT_EQ(f.model->pixelsPerBeat(), 40.0f);
    EXPECT_TRUE(uitest::key(f.view(), Qt::Key_Down));
    EXPECT_EQ(f.timeline().pixelsPerBeat(), 2.0f);
    // Other keys go on along the responder chain, and on to the parent widget when none takes them.
    struct KeyTaker : ui::Responder {
        std::u16string keys;
        bool keyDown(const ui::Event& event) override
        {
            keys += event.characters();
            return false;
        }
    };
    Ref<KeyTaker> last(new KeyTaker);
    f.coordinator->setNextResponder(last.get());
    EXPECT_FALSE(uitest::key(f.view(), Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
    EXPECT_EQ(last->keys, u"q");
    // The local responder is destroyed before the fixture, as it was declared after it, so it is
    // taken out of the coordinator's chain first.
    f.coordinator->setNextResponder(nullptr);
}

TEST(TimelineWidget, TheScrollBarsScrollTheTimeline)
{
    WidgetFixture f(2, 64.0, 20.0f);
    BasicTimeline& t = f.timeline();
    // At 20 pixels a beat a view at most 600 pixels wide shows no more than 30 beats. The song
    // scrolls over 66, its 64 beats and 2 of room, so one page from the start lands at exactly
    // this value without meeting the end.
    const double visible = t.visibleDuration();
    ASSERT_GT(visible, 20.0);
    ui::ScrollBar& bar = f.widget->horizontalScrollBar();
    EXPECT_TRUE(bar.isEnabled());
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_DOUBLE_EQ(t.leftPosition(), visible);
    // The bar maps its range onto the beats the left edge can travel, the scrollable length less
    // the visible part. Its values are whole numbers, hence the tolerance of one.
    EXPECT_NEAR(bar.value(), bar.maximum() * visible / (t.scrollableDuration() - visible), 1.0);
    // Moving the slider while it is held down makes Qt report it as a user's drag; the release
    // then ends that drag.
    bar.setSliderDown(true);
    bar.setSliderPosition(bar.maximum());
    bar.setSliderDown(false);
    EXPECT_NEAR(t.rightPosition(), t.scrollableDuration(), 1e-4);
}

TEST(TimelineWidget, ADragHeldOutsideKeepsScrollingAtTheAutoscrollRate)
{
    // Declared before the fixture so that it outlives it. Time passes for the autoscroll only when
    // the test advances this clock.
    ui::ManualTimerScheduler clock;
    PreferenceOverride rate(LoopTimelineAutoScrollRateKey, 0.05f);
    WidgetFixture f(2, 64.0, 20.0f);
    // With snapping on, each pass would be rounded to whole grid steps; off, the distance comes
    // from the pixels alone.
    f.model->setSnapping(false);
    BasicTimeline& t = f.timeline();
    const float right = t.bounds().width;
    // Addresses are kept only to compare them, to show that a repeat hands over the very same
    // event.
    std::vector<ui::Event*> steps;
    bool finished = false;

    // A row starts the drag loop from its press.
    uitest::press(f.view(), QPointF(100, 100));
    t.trackMouse(
        ui::Event::mouseEvent(ui::Event::Type::LeftMouseDown, { 100, 100 }),
        [&](const Ref<ui::Event>& e) { steps.push_back(e.get()); }, [&] { finished = true; });
    EXPECT_TRUE(f.coordinator->isTrackingMouse());

    // Five pixels out: twenty pixels, one beat, per pass.
    uitest::drag(f.view(), QPointF(right + 5, 100));
    // The drag itself makes the first pass at once, before the clock has moved: 5 pixels out x 4
    // is 20 pixels, or 1 beat at 20 pixels a beat.
    EXPECT_EQ(t.leftPosition(), 1.0);
    EXPECT_EQ(t.autoScrolledBeats(), 1.0);
    ASSERT_EQ(steps.size(), 1u);
    // One period of 0.05 seconds fits into 0.06, so one pass follows and the held event is sent
    // again.
    clock.advance(0.06);
    EXPECT_EQ(t.leftPosition(), 2.0);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1], steps[0]);
    // The clock now stands at 0.18 seconds, which holds three periods in all. Two more passes take
    // the left edge from 2 to 4 beats and the steps from 2 to 4.
    clock.advance(0.12);
    EXPECT_EQ(t.leftPosition(), 4.0);
    EXPECT_EQ(steps.size(), 4u);

    // Held still inside the view nothing new is sent.
    uitest::drag(f.view(), QPointF(300, 100));
    // Coming back inside sends this one drag and sets the scrolled amount back to zero. The half
    // second that follows would hold ten more passes if the repeat were still running.
    EXPECT_EQ(steps.size(), 5u);
    EXPECT_EQ(t.autoScrolledBeats(), 0.0);
    clock.advance(0.5);
    EXPECT_EQ(steps.size(), 5u);
    EXPECT_EQ(t.leftPosition(), 4.0);

    uitest::release(f.view(), QPointF(300, 100));
    // The release goes through the step callback too, as the sixth event, besides calling the
    // finish callback.
    EXPECT_EQ(steps.size(), 6u);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(f.coordinator->isTrackingMouse());
}

TEST(TimelineWidget, DeletingMarkersSelectsTheOneBefore)
{
    WidgetFixture f(1, 16.0, 20.0f, [](BasicTimeline& t) { t.setHasMarkerSelection(true); });
    for (const double position : { 1.0, 2.0, 3.0, 4.0, 5.0 })
        f.addMarker(position);
    // One deletion: the positions to select, the key to press, the positions left afterwards and
    // the position then selected, -1 for none.
    struct Step {
        std::vector<double> select;
        int key;
        std::vector<double> left;
        double selected;
    };
    // The cases run in order on one song, each starting from the markers the case before it left,
    // so they cannot be reordered or removed singly.
    const Step steps[] = {
        // The first deleted was at index 3: the one now at index 2.
        { { 4.0 }, Qt::Key_Backspace, { 1, 2, 3, 5 }, 3.0 },
        // At index 1: the one now at index 1.
        { { 2.0 }, Qt::Key_Delete, { 1, 3, 5 }, 3.0 },
        // At index 0: taken like index 1.
        { { 1.0 }, Qt::Key_Backspace, { 3, 5 }, 5.0 },
        // Several at once.
        { { 5.0, 3.0 }, Qt::Key_Backspace, {}, -1.0 },
    };
    std::size_t removed = 0;
    for (const Step& s : steps) {
        // The first marker replaces the old selection and the later ones extend it. Positions are
        // compared exactly, which works because the markers sit on small whole beats.
        for (std::size_t i = 0; i < s.select.size(); ++i)
            for (std::uint32_t m = 0; m < f.model->numberOfMarkers(); ++m)
                if (f.model->markerAtIndex(m)->position() == s.select[i])
                    f.coordinator->selectMarker(f.model->markerAtIndex(m), i > 0);
        EXPECT_TRUE(uitest::key(f.view(), s.key));
        EXPECT_EQ(f.markerPositions(), s.left);
        EXPECT_EQ(f.selectedPosition(), s.selected);
        // The host's list is never cleared, so the expected total runs 1, 2, 3 and then 5: one
        // call for each marker, also when two go at once.
        removed += s.select.size();
        EXPECT_EQ(f.host->removed.size(), removed);
    }
    // The emptied selection stays; the key is still taken.
    ASSERT_NE(f.coordinator->markerSelection(), nullptr);
    EXPECT_TRUE(f.coordinator->markerSelection()->isEmpty());
    EXPECT_TRUE(uitest::key(f.view(), Qt::Key_Backspace));
}

TEST(TimelineWidget, NudgingMovesSelectedMarkersOnePixelButNotOntoTheEnds)
{
    // At 100 pixels a beat one pixel is 0.01 beats, so the outer markers, 0.001 and 0.005 beats
    // from the song's ends, lie closer to them than one nudge.
    WidgetFixture f(1, 16.0, 100.0f);
    TimelineMarker* atStart = f.addMarker(0.001);
    TimelineMarker* inside = f.addMarker(3.0);
    TimelineMarker* nearEnd = f.addMarker(15.995);
    f.coordinator->selectMarker(atStart, false);
    f.coordinator->selectMarker(inside, true);
    f.coordinator->selectMarker(nearEnd, true);
    PostCount changes(BasicMarkerDidChangeNotification);

    EXPECT_TRUE(uitest::key(f.view(), Qt::Key_Left));
    // A step left would give -0.009, so this marker stays where it is instead of being moved to 0,
    // and no change is posted for it. The other two move, which makes two notifications.
    EXPECT_EQ(atStart->position(), 0.001);
    EXPECT_NEAR(inside->position(), 2.99, 1e-6);
    EXPECT_NEAR(nearEnd->position(), 15.985, 1e-6);
    ASSERT_EQ(changes.posted.size(), 2u);
    EXPECT_EQ(changes.posted[0].object(), f.model.get());
    // The marker travels in the notification as a counted reference under this key, while the
    // sender is the model. The first one reported is the inner marker, as the one at the start was
    // skipped.
    const Ref<TimelineMarker>* reported = changes.posted[0].userInfoValue<Ref<TimelineMarker>>("Marker");
    ASSERT_NE(reported, nullptr);
    EXPECT_EQ(reported->get(), inside);

    f.coordinator->selectMarker(nearEnd, false);
    f.coordinator->markerSelection()->includeMarker(atStart);
    // Put back by hand to within a pixel of the end, which posts none of the counted
    // notifications. Nudged right it would reach 16.005 and so stays; only the marker at the start
    // moves, taking the count from 2 to 3.
    nearEnd->setPosition(15.995);
    EXPECT_TRUE(uitest::key(f.view(), Qt::Key_Right));
    EXPECT_EQ(nearEnd->position(), 15.995);
    EXPECT_NEAR(atStart->position(), 0.011, 1e-6);
    EXPECT_EQ(changes.posted.size(), 3u);
}

TEST(TimelineWidget, SelectAllTakesEveryMarkerButTheOneAtTheStart)
{
    WidgetFixture f(1, 16.0, 20.0f);
    f.addMarker(0.0);
    f.addMarker(4.0);
    f.addMarker(8.0);
    PostCount changes(LoopTimelineSelectionDidChange);
    // Sent through the responder chain, as a menu would.
    EXPECT_TRUE(f.timeline().tryToPerform("selectAll:", nullptr));
    BasicMarkerSelection* selection = f.coordinator->markerSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->selectionType(), kBeatsBasicMarkerSelection);
    ASSERT_EQ(selection->markers().size(), 2u);
    EXPECT_EQ(selection->markers()[0]->position(), 4.0);
    // The two markers are selected as one change, not posted one by one.
    EXPECT_EQ(changes.posted.size(), 1u);
    // The coordinator's own actions are reached through the same chain.
    EXPECT_TRUE(f.timeline().tryToPerform("stopTransport:", nullptr));
    EXPECT_EQ(f.transport.stops, 1);
}

TEST(TimelineWidget, NextAndPreviousWalkTheMarkersInsideTheSong)
{
    WidgetFixture f(1, 16.0, 20.0f);
    f.addMarker(0.0);
    f.addMarker(2.0);
    f.addMarker(4.0);
    f.addMarker(16.0);
    // Each step goes on from the selection the last one left. With nothing selected, next starts
    // at 2.0, passing over the marker at 0; where no further marker qualifies, the selection stays
    // as it was.
    const struct {
        const char* action;
        double selected;
    } steps[] = {
        { "selectNextMarker:", 2.0 },
        { "selectNextMarker:", 4.0 },
        // The marker at the song's end is never reached.
        { "selectNextMarker:", 4.0 },
        { "selectPreviousMarker:", 2.0 },
        // Nor the one at its start.
        { "selectPreviousMarker:", 2.0 },
    };
    for (const auto& s : steps) {
        f.timeline().performAction(s.action, nullptr);
        EXPECT_EQ(f.selectedPosition(), s.selected) << s.action;
    }
}

TEST(TimelineMenus, ValidationFollowsTheMarkerSelectionAndKeyFocus)
{
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    BasicTimeline& t = *f.timeline;
    const auto valid = [&](const char* action) { return t.validateMenuItem(ui::MenuItem(action)); };
    // Nudging is off only with an empty marker selection.
    EXPECT_TRUE(valid("nudgeSelectedMarkersLeft:"));
    // An empty selection is not the same as none: with no selection at all the nudge item was
    // valid just above.
    Ref<BasicMarkerSelection> empty(new BasicMarkerSelection(f.model.get(), kBeatsBasicMarkerSelection));
    f.coordinator->setSelection(empty.get());
    EXPECT_FALSE(valid("nudgeSelectedMarkersRight:"));

    // Next and previous need the key focus, then more than one marker or a neighbour.
    f.addMarker(2.0);
    // The later of the two markers. Once it is selected nothing follows it, so next is off, while
    // the marker at 2.0 keeps previous on.
    TimelineMarker* middle = f.addMarker(4.0);
    EXPECT_FALSE(valid("selectNextMarker:"));
    t.setFirstResponder(true);
    EXPECT_TRUE(valid("selectNextMarker:"));
    EXPECT_TRUE(valid("selectPreviousMarker:"));
    f.coordinator->selectMarker(middle, false);
    EXPECT_FALSE(valid("selectNextMarker:"));
    EXPECT_TRUE(valid("selectPreviousMarker:"));
    EXPECT_TRUE(valid("nudgeSelectedMarkersLeft:"));
    EXPECT_FALSE(valid("selectAll:"));
    EXPECT_FALSE(valid("cut:"));
    // A menu finds the timeline as the target of its actions and asks it.
    EXPECT_TRUE(t.validateInChain(ui::MenuItem("selectPreviousMarker:")));
    EXPECT_FALSE(t.validateInChain(ui::MenuItem("paste:")));
}

TEST(TimelineWidget, ResizingLaysTheRowsOutAgain)
{
    WidgetFixture f(3, 16.0, 20.0f, [](BasicTimeline& t) {
        t.setHasMarkerRow(true);
        t.setHasBeatRuler(true);
    });
    BasicTimeline& t = f.timeline();
    // A failed ASSERT leaves only this lambda, not the test, and needs it to return nothing.
    const auto check = [&] {
        const ui::Rect bounds = t.bounds();
        ASSERT_EQ(t.rows().size(), 5u);
        // The marker row's 15 pixels and the beat ruler's 19 come off first, and the rest is
        // shared and rounded. A view 285 pixels high would leave 251, giving rows of round(83.67)
        // = 84, together one pixel more than there is.
        const float height = std::round((bounds.height - 34.0f) / 3.0f);
        for (std::size_t i = 0; i < 3; ++i) {
            const ui::Rect frame = t.rowInstanceRows()[i]->frame();
            EXPECT_EQ(frame, (ui::Rect { 0, 34.0f + height * i, bounds.width, height })) << i;
        }
        EXPECT_EQ(t.rows()[1]->frame(), (ui::Rect { 0, 15, bounds.width, 19 }));
    };
    EXPECT_EQ(t.bounds().width, static_cast<float>(f.widget->timelineView().width()));
    check();
    f.window.resize(800, 420);
    uitest::processEvents();
    EXPECT_EQ(t.bounds().width, static_cast<float>(f.widget->timelineView().width()));
    // Shows that the resize really reached the timeline; otherwise the second check could pass on
    // the old layout.
    EXPECT_GT(t.bounds().width, 700.0f);
    check();
}

TEST(TimelineWidget, WindowMouseEventsMakeATimeSliceAndDragAMarkerOutOfItsRow)
{
    ui::ManualTimerScheduler clock;
    WidgetFixture f(2, 16.0, 20.0f, [](BasicTimeline& t) {
        t.setHasMarkerRow(true);
        t.setHasMarkerSelection(true);
    });
    f.model->setSnapping(true);
    f.model->setQuantization(1.0);
    PostCount sliced(BasicTimesliceSelectionChangedNotification);
    // Row 0 starts below the 15-pixel marker row, its selection bar in its top 7 pixels.
    uitest::press(f.view(), QPointF(64, 18));
    uitest::drag(f.view(), QPointF(120, 40));
    uitest::drag(f.view(), QPointF(158, 18));
    uitest::release(f.view(), QPointF(158, 18));
    ASSERT_NE(f.coordinator->timesliceSelection(), nullptr);
    EXPECT_EQ(f.coordinator->timesliceSelection()->range(), (BeatRange { 3, 8 }));
    // Two drags and a release make one notification in all.
    EXPECT_EQ(sliced.posted.size(), 1u);

    // A click in the marker row makes a marker there; dragged below the row it leaves the
    // song, and released there it is reported removed.
    uitest::press(f.view(), QPointF(90, 8));
    ASSERT_EQ(f.model->numberOfMarkers(), 1u);
    uitest::drag(f.view(), QPointF(90, 100));
    // The marker is already out of the model while the button is still held.
    EXPECT_EQ(f.model->numberOfMarkers(), 0u);
    uitest::release(f.view(), QPointF(90, 100));
    EXPECT_EQ(f.host->removed.size(), 1u);
    EXPECT_TRUE(f.coordinator->markerSelection()->isEmpty());
}

} // namespace
