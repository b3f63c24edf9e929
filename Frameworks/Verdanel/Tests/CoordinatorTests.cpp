// The coordinator: transport and display timer, preview folding, following the playhead, the
// selection and the responder chain, markers, snapping and zoom to fit.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>

#include "Foundation/NotificationCenter.h"
#include "UI/Events/KeyboardState.h"
#include "UI/Timers/ManualTimerScheduler.h"
#include "Verdanel/Recording/Timeline/BasicTimelineMarkerProtocol.h"
#include "Verdanel/Recording/Timeline/BasicTimelineRecordingDelegate.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Verdanel/Tests/TimelineFixture.h"

using namespace timelinetest;

namespace {

// Stands in as the timeline's delegate and hands back the song it was built with. It keeps only a
// plain pointer, so the song must outlive it; in these tests the fixture is declared first and is
// therefore destroyed last.
class RecordingHost : public foundation::Object, public BasicTimelineRecordingDelegate {
public:
    explicit RecordingHost(LoopModel* model)
        : m_model(model)
    {
    }
    LoopModel* recordingModel() override { return m_model; }

private:
    LoopModel* m_model;
};

// A delegate whose answer to marker creation can be switched with allowCreate, and which notes
// what it was asked and told. The lists hold plain pointers and keep no marker alive, so compare
// an entry only while the test holds a reference to that marker.
class MarkerHost : public foundation::Object, public BasicTimelineMarkerProtocol {
public:
    bool allowCreate = true;
    int asked = 0;
    std::vector<TimelineMarker*> created;
    std::vector<TimelineMarker*> removed;
    // Its song's markers are made anew when one is created (the new one not among them).
    LoopModel* rebuilds = nullptr;

    bool shouldCreateMarker() override
    {
        ++asked;
        return allowCreate;
    }
    void didCreateMarker(TimelineMarker* marker) override
    {
        created.push_back(marker);
        // Clearing here, inside the callback, means the new marker has already left the song when
        // createMarkerAtPosition carries on, which is the case its null result covers.
        if (rebuilds)
            rebuilds->clearAllMarkers();
    }
    bool shouldRemoveMarker() override { return true; }
    void didRemoveMarker(TimelineMarker* marker) override { removed.push_back(marker); }
};

// Counts the posts of one notification name.
struct PostCounter {
    // Declared before the token so that it is already zero when the observer is registered. The
    // observer captures this, so a counter must stay at one address while it observes.
    int count = 0;
    foundation::ObserverToken token;
    explicit PostCounter(const char* name)
        : token(foundation::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const foundation::Notification&) { ++count; }))
    {
    }
};

// The second start reaches the transport again (two starts) but adds no second timer, so a single
// stop is enough to end the display updates. Time moves only through clock.advance.
TEST(Coordinator, StartingTwiceKeepsOneTimerAndStoppingEndsBoth)
{
    ui::ManualTimerScheduler clock;
    TimelineFixture f(400, 200, 1, 64.0, 20.0f);
    BasicTimelineCoordinator& c = *f.coordinator;
    c.startTransport(nullptr);
    c.startTransport(nullptr);
    EXPECT_TRUE(c.isPlaying());
    EXPECT_EQ(clock.scheduledTimerCount(), 1u);
    EXPECT_EQ(f.transport.starts, 2);
    f.transport.location = 3.0;
    clock.advance(kBasicTransportUpdateTimerRate);
    EXPECT_EQ(f.timeline->playhead(), 3.0);
    c.stopTransport(nullptr);
    EXPECT_FALSE(c.isPlaying());
    EXPECT_EQ(clock.scheduledTimerCount(), 0u);
    EXPECT_EQ(f.transport.stops, 1);
    // The transport now reports 5.0; had a timer survived the stop, the second that follows would
    // have shown it in place of 3.0.
    f.transport.location = 5.0;
    clock.advance(1.0);
    EXPECT_EQ(f.timeline->playhead(), 3.0);
}

// With a RecordingHost as delegate, neither start nor stop is passed to the coordinator's
// transport, yet the display timer runs and still reads the location from that transport.
TEST(Coordinator, ARecordingHostRunsItsOwnTransportButTheDisplayStillFollows)
{
    ui::ManualTimerScheduler clock;
    TimelineFixture f(400, 200, 1, 64.0, 20.0f);
    Ref<RecordingHost> host(new RecordingHost(f.model.get()));
    f.timeline->setDelegate(host.get());
    f.transport.location = 2.5;
    f.coordinator->startTransport(nullptr);
    // About three periods of the 1/30 s display timer, so the playhead has surely been read by
    // then.
    clock.advance(0.1);
    EXPECT_EQ(f.timeline->playhead(), 2.5);
    EXPECT_DOUBLE_EQ(f.coordinator->playhead(), 2.5);
    f.coordinator->stopTransport(nullptr);
    EXPECT_EQ(f.transport.starts, 0);
    EXPECT_EQ(f.transport.stops, 0);
}

TEST(Coordinator, FoldsThePreviewPlayheadIntoOneLoop)
{
    ui::ManualTimerScheduler clock;
    TimelineFixture f(400, 200, 1, 64.0, 20.0f);
    BasicTimelineCoordinator& c = *f.coordinator;
    c.startTransportUpdateTimer();
    const struct {
        double start, length, transport, offset, shown;
    } cases[] = {
        { 8, 4, 13.5, 0.0, 1.5 },
        { 8, 4, 13.5, 0.5, 1.0 },
        { 8, 4, 7.0, 0.0, -1.0 },
        // A loop of no length folds nothing.
        { 8, 0, 13.5, 0.0, 13.5 },
    };
    for (const auto& k : cases) {
        c.setUsePreviewPlayhead(true, k.length);
        c.setDocumentLoopStart(k.start);
        c.setPlayheadOffset(k.offset);
        f.transport.location = k.transport;
        // One period makes the timer fire with the settings just made, so they and the location
        // have to be in place before this step.
        clock.advance(kBasicTransportUpdateTimerRate);
        EXPECT_DOUBLE_EQ(f.timeline->playhead(), k.shown) << k.transport << " " << k.offset;
    }
}

// The view is 20 beats wide (400 pixels at 20 a beat), so beat 50 lies outside it at first. Caps
// Lock and setFollowPlayhead(false) each hold back the scrolling only; the playhead itself is
// still moved.
TEST(Coordinator, FollowsThePlayheadUnlessCapsLockIsOn)
{
    TimelineFixture f(400, 200, 1, 128.0, 20.0f);
    ui::KeyboardState::setCurrentEventModifierFlags(ui::Event::kAlphaShiftKeyMask);
    f.coordinator->setPlayhead(50.0);
    EXPECT_EQ(f.timeline->playhead(), 50.0);
    EXPECT_EQ(f.timeline->leftPosition(), 0.0);
    // The modifier flags are shared state outside the fixture, so they must be cleared again, or
    // later tests would run with Caps Lock on. Setting the same position 50.0 once more must
    // scroll, so an unchanged playhead may not be skipped.
    ui::KeyboardState::setCurrentEventModifierFlags(0);
    f.coordinator->setPlayhead(50.0);
    EXPECT_EQ(f.timeline->leftPosition(), 40.0);
    f.coordinator->setFollowPlayhead(false);
    f.coordinator->setPlayhead(100.0);
    EXPECT_EQ(f.timeline->leftPosition(), 40.0);
}

// The current selection sits between the coordinator and its former next responder: coordinator,
// selection, after. Replacing a selection has to take the old one out of the chain without losing
// what follows it.
TEST(Coordinator, ReplacingTheSelectionPostsOnceAndKeepsOnlyTheNewestInTheChain)
{
    TimelineFixture f(400, 200, 2, 16.0, 20.0f);
    BasicTimelineCoordinator& c = *f.coordinator;
    Ref<ui::Responder> after(new ui::Responder);
    c.setNextResponder(after.get());
    PostCounter posts(LoopTimelineSelectionDidChange);

    // Deselecting with nothing selected must leave the chain as it was.
    c.deselectAll();
    EXPECT_EQ(c.nextResponder(), after.get());
    EXPECT_EQ(c.selectionType(), kNoBasicSelection);

    Ref<BasicTimesliceSelection> slice(new BasicTimesliceSelection(f.pattern->rowInstanceAtIndex(1), 2.0));
    slice->setRangeFrom(2.0, 6.0);
    c.setSelection(slice.get());
    // Setting the selection that is already current posts nothing, so the count stays at 1.
    c.setSelection(slice.get());
    EXPECT_EQ(posts.count, 1);
    EXPECT_EQ(c.timesliceSelection(), slice.get());
    EXPECT_EQ(c.markerSelection(), nullptr);

    Ref<BasicMarkerSelection> markers(new BasicMarkerSelection(f.model.get(), f.addMarker(3.0)));
    c.setSelection(markers.get());
    Ref<BasicMarkerSelection> newest(new BasicMarkerSelection(f.model.get(), kBeatsBasicMarkerSelection));
    // Passing false withholds the notification. The count of 2 comes from the slice and the first
    // marker selection alone.
    c.setSelection(newest.get(), false);
    EXPECT_EQ(posts.count, 2);
    // The replaced selections were emptied and left the chain.
    EXPECT_TRUE(slice->rowInstances().empty());
    EXPECT_TRUE(markers->isEmpty());
    EXPECT_EQ(c.nextResponder(), newest.get());
    EXPECT_EQ(newest->nextResponder(), after.get());
    EXPECT_EQ(c.selectionType(), kBeatsBasicMarkerSelection);
    // So the selection's actions reach it through the coordinator.
    EXPECT_EQ(c.targetForAction("clear:"), newest.get());

    // Emptying the selection closes the gap in the chain and posts nothing, so the count is still
    // 2.
    c.deselectAll();
    EXPECT_EQ(c.nextResponder(), after.get());
    EXPECT_EQ(c.selection(), nullptr);
    EXPECT_EQ(posts.count, 2);
}

// Both searches are strict: a marker exactly at the given position is not found. Backwards from
// 3.0 the later of the two markers at 2.0 wins, forwards from 0.0 the earlier one. Forwards from
// 2.0 finds nothing, because m3 stands at 6.0, the very end of the song, while the search
// backwards from 100.0 does find it.
TEST(Coordinator, FindsTheNeighbouringMarkersWithinTheSong)
{
    TimelineFixture f(400, 200, 1, 6.0, 20.0f);
    TimelineMarker* m0 = f.addMarker(0.0);
    TimelineMarker* m1 = f.addMarker(2.0);
    TimelineMarker* m2 = f.addMarker(2.0);
    TimelineMarker* m3 = f.addMarker(6.0);
    // The cases tell m1 from m2, so they hold only if markers at equal positions keep the order in
    // which they were added.
    ASSERT_EQ(f.model->markerAtIndex(1), m1);
    ASSERT_EQ(f.model->markerAtIndex(2), m2);
    const struct {
        bool before;
        double position;
        TimelineMarker* found;
    } cases[] = {
        { true, 3.0, m2 },
        { true, 2.0, nullptr },
        { true, 100.0, m3 },
        { false, 0.0, m1 },
        { false, 2.0, nullptr },
        // Only the search backwards leaves out a marker at the start.
        { false, -1.0, m0 },
    };
    for (const auto& c : cases) {
        TimelineMarker* found = c.before ? f.coordinator->markerBeforePosition(c.position)
                                         : f.coordinator->markerAfterPosition(c.position);
        EXPECT_EQ(found, c.found) << (c.before ? "before " : "after ") << c.position;
    }
}

// Beat 5 is within the 20 beats shown from 0, so nothing scrolls. Beat 90 is not, and the left
// edge moves to 80, half a view before it.
TEST(Coordinator, SelectingAMarkerOutOfViewCentresIt)
{
    TimelineFixture f(400, 200, 1, 128.0, 20.0f);
    TimelineMarker* near = f.addMarker(5.0);
    TimelineMarker* far = f.addMarker(90.0);
    f.coordinator->selectMarker(near, false);
    EXPECT_EQ(f.timeline->leftPosition(), 0.0);
    // True adds the marker to those already selected, giving two; false, as in the step below,
    // replaces them.
    f.coordinator->selectMarker(far, true);
    EXPECT_EQ(f.timeline->leftPosition(), 80.0);
    ASSERT_NE(f.coordinator->markerSelection(), nullptr);
    EXPECT_EQ(f.coordinator->markerSelection()->markers().size(), 2u);
    // The search leaves out the marker at 90.0 itself and so arrives at the one at 5.0.
    f.coordinator->selectMarkerBeforePosition(90.0, false);
    EXPECT_EQ(f.coordinator->markerSelection()->markers().size(), 1u);
    EXPECT_EQ(f.coordinator->markerSelection()->markers()[0].get(), near);
}

// Without a delegate a marker is made unasked. With a MarkerHost the coordinator asks first, and a
// refusal yields null, adds nothing to the song and sends no didCreateMarker.
TEST(Coordinator, CreatesBlueBeatsMarkersWhenTheDelegateAgrees)
{
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    const Ref<TimelineMarker> plain = f.coordinator->createMarkerAtPosition(3.0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->markerUnit(), kBasicBeatsMarkerUnit);
    EXPECT_EQ(plain->displayType(), kBasicBlueMarkerDisplayType);
    EXPECT_TRUE(f.model->isMarkerInModel(plain.get()));

    Ref<MarkerHost> host(new MarkerHost);
    f.timeline->setDelegate(host.get());
    host->allowCreate = false;
    EXPECT_EQ(f.coordinator->createMarkerAtPosition(4.0), nullptr);
    EXPECT_TRUE(host->created.empty());
    EXPECT_EQ(f.model->numberOfMarkers(), 1u);
    host->allowCreate = true;
    const Ref<TimelineMarker> allowed = f.coordinator->createMarkerAtPosition(4.0);
    EXPECT_EQ(host->created, std::vector<TimelineMarker*> { allowed.get() });
    EXPECT_EQ(host->asked, 2);
    // A delegate that does not keep the new marker in the song: no marker to press on.
    host->rebuilds = f.model.get();
    EXPECT_EQ(f.coordinator->createMarkerAtPosition(5.0), nullptr);
    host->rebuilds = nullptr;
    EXPECT_EQ(f.model->numberOfMarkers(), 0u);
    // The rebuild emptied the song, but the two references kept these markers alive. Putting them
    // back gives the known count of 2 for the checks that follow.
    f.model->addMarker(plain.get());
    f.model->addMarker(allowed.get());

    // Titled seconds markers go to the recording song only.
    f.coordinator->createNewMarkerAt(1.0, "Take");
    EXPECT_EQ(f.model->numberOfMarkers(), 2u);
    Ref<RecordingHost> recorder(new RecordingHost(f.model.get()));
    f.timeline->setDelegate(recorder.get());
    f.coordinator->createNewMarkerAt(1.0, "Take");
    ASSERT_EQ(f.model->numberOfMarkers(), 3u);
    // The marker at one second is first in the song, ahead of those at beats 3.0 and 4.0.
    EXPECT_EQ(f.model->markerAtIndex(0)->name(), "Take");
    EXPECT_EQ(f.model->markerAtIndex(0)->markerUnit(), kBasicSecondsMarkerUnit);
}

// The song runs at two beats a second, so seconds 1 to 3 become beats 2 to 6. The selection is
// made without a notification, and the playhead moves to its start.
TEST(Coordinator, SelectsARangeInSecondsAsATimeSliceOfTheFirstRow)
{
    TimelineFixture f(400, 200, 2, 64.0, 20.0f);
    PostCounter posts(LoopTimelineSelectionDidChange);
    f.coordinator->selectRangeInSeconds(SecondRange { 1.0, 3.0 });
    BasicTimesliceSelection* slice = f.coordinator->timesliceSelection();
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->position(), 2.0);
    EXPECT_EQ(slice->endPosition(), 6.0);
    EXPECT_TRUE(slice->appliesToRowInstance(f.pattern->rowInstanceAtIndex(0)));
    EXPECT_EQ(posts.count, 0);
    EXPECT_EQ(f.timeline->playhead(), 2.0);
    Ref<RecordingHost> recorder(new RecordingHost(f.model.get()));
    f.timeline->setDelegate(recorder.get());
    // The way back from beats to seconds must give the range first asked for: 2 / 2 = 1 and 6 / 2
    // = 3.
    const SecondRange range = f.coordinator->selectionRangeInSeconds();
    EXPECT_DOUBLE_EQ(range.start, 1.0);
    EXPECT_DOUBLE_EQ(range.end, 3.0);
    f.coordinator->deselectAll();
    EXPECT_EQ(f.coordinator->selectionRangeInSeconds().end, 0.0);
}

// The grid is one beat divided by the tag stored as the item's data: tag 4 gives 0.25 and tag 16
// gives 0.0625. Tag 0 gives a grid of 0.0 instead of a division by zero.
TEST(Coordinator, SnappingControlsSetTheSongsGrid)
{
    TimelineFixture f(400, 200, 1, 16.0, 20.0f);
    QComboBox popup;
    for (const int tag : { 0, 1, 4, 16 })
        popup.addItem(QString::number(tag), tag);
    QCheckBox button;
    f.coordinator->setSnapToPopup(&popup);
    f.coordinator->setSnapOnButton(&button);
    const struct {
        int index;
        double quantization;
    } cases[] = { { 2, 0.25 }, { 0, 0.0 }, { 3, 0.0625 }, { 1, 1.0 } };
    for (const auto& c : cases) {
        popup.setCurrentIndex(c.index);
        f.coordinator->changeSnappingTo();
        EXPECT_EQ(f.model->quantization(), c.quantization);
    }
    // With no item chosen there is no tag, and the grid keeps its value. The 1.0 expected is left
    // by the last case above, so the order of the cases matters.
    popup.setCurrentIndex(-1);
    f.coordinator->changeSnappingTo();
    EXPECT_EQ(f.model->quantization(), 1.0);

    const bool before = f.model->snapping();
    f.coordinator->toggleSnapping();
    EXPECT_EQ(f.model->snapping(), !before);
    // The button follows the song's setting although it was not clicked.
    EXPECT_EQ(button.isChecked(), !before);
}

// Eight beats at 100 pixels take up 800 of the 841. The fitted scale also becomes the timeline's
// maximum.
TEST(Coordinator, ZoomsToFitASectionAndNeverPastIt)
{
    TimelineFixture f(841, 200, 1, 8.0, 20.0f);
    AudioSection* eight = dynamic_cast<AudioSection*>(f.pattern->rowInstanceAtIndex(0)->objectAtIndex(0));
    ASSERT_NE(eight, nullptr);
    f.coordinator->zoomToFitSection(eight);
    EXPECT_EQ(f.timeline->pixelsPerBeat(), 100.0f);
    EXPECT_EQ(f.timeline->maxPixelsPerBeat(), 100.0f);
    f.timeline->horizontalZoomOut();
    EXPECT_EQ(f.timeline->pixelsPerBeat(), 100.0f);

    // A longer section afterwards fits too, below the limit the first one set.
    AudioSection* longer = f.addSection(0, 8.0, 32.0);
    f.coordinator->zoomToFitSection(longer);
    // 32 beats in the same 800 pixels make 25 a beat.
    EXPECT_EQ(f.timeline->pixelsPerBeat(), 25.0f);
    // Nothing for none, nor for a section of no length.
    f.coordinator->zoomToFitSection(nullptr);
    longer->setDuration(0.0);
    f.coordinator->zoomToFitSection(longer);
    EXPECT_EQ(f.timeline->pixelsPerBeat(), 25.0f);
}

// Changing the frame size is enough to fit the section again, with no further call: 400 of the 441
// pixels over eight beats make 50 a beat. The rows take the full new width.
TEST(Coordinator, AResizedTimelineFitsItsOnlySectionAgain)
{
    TimelineFixture f(841, 200, 1, 8.0, 20.0f);
    f.coordinator->zoomToFitSection(dynamic_cast<AudioSection*>(f.pattern->rowInstanceAtIndex(0)->objectAtIndex(0)));
    f.timeline->setFrameSize(ui::Size { 441, 200 });
    EXPECT_EQ(f.timeline->pixelsPerBeat(), 50.0f);
    EXPECT_EQ(f.timeline->rows()[0]->frame().width, 441.0f);
}

} // namespace
