// The time slice over row instances, the section selection and the marker selection.
#include <gtest/gtest.h>

#include "Verdanel/Recording/Timeline/Selection/BasicAudioSectionSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicMarkerSelection.h"
#include "Verdanel/Recording/Timeline/Selection/BasicTimesliceSelection.h"
#include "Verdanel/Tests/TimelineFixture.h"

using namespace timelinetest;

namespace {

// Keeps the order in which the slice holds its row instances and doesn't sort, so a comparison
// with its result checks the order of inclusion as well as the rows.
std::vector<std::uint32_t> indexesOf(const BasicTimesliceSelection& slice, LoopPattern* pattern)
{
    std::vector<std::uint32_t> indexes;
    for (const auto& rowInstance : slice.rowInstances())
        indexes.push_back(pattern->indexOfRowInstance(rowInstance.get()));
    return indexes;
}

TEST(TimesliceSelection, StartsEmptyOverOneRowInstance)
{
    SongFixture song(5);
    Ref<BasicTimesliceSelection> slice(new BasicTimesliceSelection(song.pattern->rowInstanceAtIndex(2), 4.0));
    EXPECT_EQ(slice->selectionType(), kTimesliceBasicSelection);
    EXPECT_EQ(slice->model(), song.model.get());
    EXPECT_EQ(slice->pattern(), song.pattern);
    EXPECT_EQ(slice->position(), 4.0);
    EXPECT_EQ(slice->endPosition(), 4.0);
    EXPECT_EQ(slice->basePosition(), 4.0);
    EXPECT_EQ(slice->firstSelectedRowIndex(), 2u);
    EXPECT_EQ(slice->lastSelectedRowIndex(), 2u);
    // The slice already holds row 2, yet it counts as empty because its range has no length: start
    // and end are both 4.
    EXPECT_TRUE(slice->isEmpty());
    EXPECT_TRUE(slice->appliesToRow(song.model->rowAtIndex(2)));
    EXPECT_FALSE(slice->appliesToRow(song.model->rowAtIndex(1)));
    EXPECT_EQ(reasonOf([] { BasicTimesliceSelection(nullptr, 0.0); }), "Invalid parameter not satisfying: rowInstance");
}

TEST(TimesliceSelection, RangesKeepTheAnchorAsBase)
{
    SongFixture song(2);
    Ref<BasicTimesliceSelection> slice(new BasicTimesliceSelection(song.pattern->rowInstanceAtIndex(0), 0.0));
    struct Case {
        BeatRange from;
        double extendTo;
        BeatRange range;
        double base;
    };
    // An extension to a position before the start moves the start and keeps the end: { 2, 8 } to 1
    // gives { 1, 8 }. The other positions move the end, so 4 shrinks the range to { 2, 4 }. In
    // each case the base becomes the position extended to.
    const Case cases[] = {
        { { 2, 8 }, 4, { 2, 4 }, 4 },
        { { 2, 8 }, 1, { 1, 8 }, 1 },
        { { 2, 8 }, 8, { 2, 8 }, 8 },
        { { 2, 8 }, 10, { 2, 10 }, 10 },
    };
    for (const Case& c : cases) {
        // The cases share one slice, so its range has to be set again first. Without this the
        // second case would start from { 2, 4 } and end at 4 instead of 8.
        slice->setRangeFrom(c.from.start, c.from.end);
        slice->extendToPosition(c.extendTo);
        EXPECT_EQ(slice->range().start, c.range.start) << c.extendTo;
        EXPECT_EQ(slice->range().end, c.range.end) << c.extendTo;
        EXPECT_EQ(slice->basePosition(), c.base) << c.extendTo;
    }
    // Ends given in reverse are put in order, 2 to 5, while the base stays at the first argument,
    // 5.
    slice->setRangeFrom(5, 2);
    EXPECT_EQ(slice->position(), 2.0);
    EXPECT_EQ(slice->endPosition(), 5.0);
    EXPECT_EQ(slice->basePosition(), 5.0);
    EXPECT_EQ(slice->duration(), 3.0);
    EXPECT_FALSE(slice->isEmpty());
    slice->setRangeFrom(3, 3);
    EXPECT_TRUE(slice->isEmpty());
}

TEST(TimesliceSelection, ExtendingToARowIncludesEveryRowBetween)
{
    SongFixture song(5);
    Ref<BasicTimesliceSelection> slice(new BasicTimesliceSelection(song.pattern->rowInstanceAtIndex(2), 0.0));
    slice->extendToRowInstance(song.pattern->rowInstanceAtIndex(4));
    // The row extended to is added first and the rows between follow, hence 4 before 3.
    EXPECT_EQ(indexesOf(*slice, song.pattern), (std::vector<std::uint32_t> { 2, 4, 3 }));
    slice->extendToRowInstance(song.pattern->rowInstanceAtIndex(0));
    // A further extension adds to the list and drops nothing: row 0 and then row 1 come after the
    // three rows already held.
    EXPECT_EQ(indexesOf(*slice, song.pattern), (std::vector<std::uint32_t> { 2, 4, 3, 0, 1 }));
    EXPECT_EQ(slice->firstSelectedRowIndex(), 0u);
    EXPECT_EQ(slice->lastSelectedRowIndex(), 4u);

    // Including twice keeps one entry; with nothing left, the indexes answer the count.
    slice->includeRowInstance(song.pattern->rowInstanceAtIndex(3));
    EXPECT_EQ(slice->rowInstances().size(), 5u);
    // A range with length makes the next check for emptiness depend on the rows alone; deselectAll
    // leaves the end at 9.
    slice->setRangeFrom(1, 9);
    slice->deselectAll();
    // Five is one past the last row, 4, so this answer must not be used as a row index.
    EXPECT_EQ(slice->firstSelectedRowIndex(), 5u);
    EXPECT_EQ(slice->lastSelectedRowIndex(), 5u);
    EXPECT_TRUE(slice->isEmpty());
    EXPECT_EQ(slice->range().end, 9.0);
    // From an empty list, the row and every row after it.
    slice->extendToRowInstance(song.pattern->rowInstanceAtIndex(3));
    EXPECT_EQ(indexesOf(*slice, song.pattern), (std::vector<std::uint32_t> { 3, 4 }));
    slice->excludeRowInstance(song.pattern->rowInstanceAtIndex(4));
    slice->excludeRowInstance(song.pattern->rowInstanceAtIndex(3));
    EXPECT_TRUE(slice->isEmpty());

    // Index 0 exists in both patterns, so it is the row instance's pattern that gets it refused,
    // not its index.
    SongFixture other(1);
    EXPECT_EQ(reasonOf([&] { slice->includeRowInstance(other.pattern->rowInstanceAtIndex(0)); }),
        "Invalid parameter not satisfying: [rowInstance pattern] == m_pattern");
}

TEST(LoopSelection, TheBaseHoldsNothing)
{
    SongFixture song(1);
    Ref<BasicLoopSelection> base(new BasicLoopSelection(song.model.get(), kAudioSectionBasicSelection));
    EXPECT_TRUE(base->isEmpty());
    base->deselectAll();
    base->clear(nullptr);
    // The action is answered with true although there is nothing to clear, so true doesn't mean
    // that something was removed.
    EXPECT_TRUE(base->tryToPerform("clear:", nullptr));
    EXPECT_EQ(base->selectionType(), kAudioSectionBasicSelection);
}

TEST(MarkerSelection, HoldsEachMarkerOnceAndSelectsAllButTheOneAtTheStart)
{
    SongFixture song(1, 16.0);
    TimelineMarker* start = song.addMarker(0.0);
    TimelineMarker* second = song.addMarker(2.0);
    // The same number as the marker before but in the other unit; the unit of the marker handed to
    // the constructor decides the selection's type.
    TimelineMarker* seconds = song.addMarker(2.0, kBasicSecondsMarkerUnit);
    Ref<BasicMarkerSelection> selection(new BasicMarkerSelection(song.model.get(), second));
    EXPECT_EQ(selection->selectionType(), kBeatsBasicMarkerSelection);
    EXPECT_EQ(Ref<BasicMarkerSelection>(new BasicMarkerSelection(song.model.get(), seconds))->selectionType(),
        kSecondsBasicMarkerSelection);
    // A second inclusion raises here, whereas a time slice accepts a repeated row instance and
    // keeps one entry.
    EXPECT_EQ(reasonOf([&] { selection->includeMarker(second); }),
        "Invalid parameter not satisfying: [m_selectedMarkers indexOfObject: marker] == NSNotFound");
    EXPECT_EQ(reasonOf([&] { selection->excludeMarker(start); }),
        "Invalid parameter not satisfying: [m_selectedMarkers indexOfObject: marker] != NSNotFound");
    EXPECT_EQ(reasonOf([&] { BasicMarkerSelection(song.model.get(), kTimesliceBasicSelection); }),
        "Invalid parameter not satisfying: selectionType == kBeatsBasicMarkerSelection || selectionType == "
        "kSecondsBasicMarkerSelection");

    // The second marker is already held and still appears once. The marker in seconds is taken
    // too, although this selection's type is the one for beats.
    selection->selectAll();
    ASSERT_EQ(selection->markers().size(), 2u);
    EXPECT_EQ(selection->markers()[0].get(), second);
    EXPECT_EQ(selection->markers()[1].get(), seconds);
    EXPECT_FALSE(selection->appliesToMarker(start));
    selection->deselectAll();
    EXPECT_TRUE(selection->isEmpty());
}

TEST(AudioSectionSelection, IsTheSectionsFlagsAndSpansWhatTheyCover)
{
    // The sections by row and beats: a is on row 0 from 2 to 4, b on row 2 from 5 to 8, and row 1
    // has between from 3 to 4 and across from 7 to 9.
    SongFixture song(3, 0.0);
    AudioSection* a = song.addSection(0, 2.0, 2.0);
    AudioSection* b = song.addSection(2, 5.0, 3.0);
    AudioSection* between = song.addSection(1, 3.0, 1.0);
    AudioSection* across = song.addSection(1, 7.0, 2.0);
    Ref<BasicAudioSectionSelection> empty(new BasicAudioSectionSelection(song.pattern));
    EXPECT_EQ(empty->selectionType(), kAudioSectionBasicSelection);
    EXPECT_EQ(empty->model(), song.model.get());
    EXPECT_TRUE(empty->isEmpty());
    // With nothing selected the first row, 3, lies above the last, 0, so the result is no usable
    // range; check isEmpty before relying on it.
    const SelectionRange none = empty->computeSelectionRange();
    EXPECT_EQ(none.firstRowIndex, 3u);
    EXPECT_EQ(none.lastRowIndex, 0u);
    EXPECT_EQ(none.startBeat, song.pattern->duration());
    EXPECT_EQ(none.endBeat, 0.0);

    // The flags are the selection: a new object over flagged sections is not empty.
    b->setSelected(true);
    EXPECT_FALSE(Ref<BasicAudioSectionSelection>(new BasicAudioSectionSelection(song.pattern))->isEmpty());
    // The flag set on b still counts, so adding a makes the range run from a's start at 2 to b's
    // end at 5 + 3 = 8, over rows 0 to 2.
    Ref<BasicAudioSectionSelection> selection(new BasicAudioSectionSelection(song.pattern, a));
    const SelectionRange range = selection->computeSelectionRange();
    EXPECT_EQ(range.firstRowIndex, 0u);
    EXPECT_EQ(range.lastRowIndex, 2u);
    EXPECT_EQ(range.startBeat, 2.0);
    EXPECT_EQ(range.endBeat, 8.0);
    EXPECT_EQ(reasonOf([&] { selection->includeSection(a); }), "Invalid parameter not satisfying: ![section selected]");
    // Only a loses its flag; b stays selected. The extension below therefore has to select a
    // again.
    selection->excludeSection(a);
    EXPECT_EQ(reasonOf([&] { selection->excludeSection(a); }), "Invalid parameter not satisfying: [section selected]");

    // From a base: exactly the rectangle between the two, whatever was selected before.
    selection->extendToSection(b, a);
    EXPECT_TRUE(a->selected() && between->selected() && b->selected());
    // It shares beats 7 to 8 with b and lies on a row between the two, but that isn't enough to be
    // selected.
    EXPECT_FALSE(across->selected());
    // A partial overlap counts: beats 7 to 7.5 are common to both. Touching doesn't, as the next
    // range begins at 9, just where the section ends.
    EXPECT_TRUE(BasicAudioSectionSelection::sectionInRange({ 3.5, 7.5 }, across));
    EXPECT_FALSE(BasicAudioSectionSelection::sectionInRange({ 9.0, 10.0 }, across));

    for (const char* action : { "cut:", "copy:", "clear:", "duplicate:" })
        EXPECT_TRUE(selection->validateMenuItem(ui::MenuItem(action))) << action;
    // Refused even while sections are selected, although the selection has a selectAll method of
    // its own.
    EXPECT_FALSE(selection->validateMenuItem(ui::MenuItem("selectAll:")));
    selection->deselectAll();
    EXPECT_TRUE(selection->isEmpty());
    EXPECT_FALSE(selection->validateMenuItem(ui::MenuItem("copy:")));
    selection->selectAll();
    // This is the section the extension left out, so its flag shows that selectAll reaches beyond
    // the earlier rectangle.
    EXPECT_TRUE(across->selected());
    EXPECT_EQ(reasonOf([] { BasicAudioSectionSelection(nullptr); }), "Invalid parameter not satisfying: pattern");
}

} // namespace
