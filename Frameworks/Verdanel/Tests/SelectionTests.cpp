// The time slice over row instances and the marker selection.
#include <gtest/gtest.h>

#include "BasicMarkerSelection.h"
#include "BasicTimesliceSelection.h"
#include "TimelineFixture.h"

using namespace timelinetest;

namespace {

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
    const Case cases[] = {
        { { 2, 8 }, 4, { 2, 4 }, 4 },
        { { 2, 8 }, 1, { 1, 8 }, 1 },
        { { 2, 8 }, 8, { 2, 8 }, 8 },
        { { 2, 8 }, 10, { 2, 10 }, 10 },
    };
    for (const Case& c : cases) {
        slice->setRangeFrom(c.from.start, c.from.end);
        slice->extendToPosition(c.extendTo);
        EXPECT_EQ(slice->range().start, c.range.start) << c.extendTo;
        EXPECT_EQ(slice->range().end, c.range.end) << c.extendTo;
        EXPECT_EQ(slice->basePosition(), c.base) << c.extendTo;
    }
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
    EXPECT_EQ(indexesOf(*slice, song.pattern), (std::vector<std::uint32_t> { 2, 4, 3 }));
    slice->extendToRowInstance(song.pattern->rowInstanceAtIndex(0));
    EXPECT_EQ(indexesOf(*slice, song.pattern), (std::vector<std::uint32_t> { 2, 4, 3, 0, 1 }));
    EXPECT_EQ(slice->firstSelectedRowIndex(), 0u);
    EXPECT_EQ(slice->lastSelectedRowIndex(), 4u);

    // Including twice keeps one entry; with nothing left, the indexes answer the count.
    slice->includeRowInstance(song.pattern->rowInstanceAtIndex(3));
    EXPECT_EQ(slice->rowInstances().size(), 5u);
    slice->setRangeFrom(1, 9);
    slice->deselectAll();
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
    EXPECT_TRUE(base->tryToPerform("clear:", nullptr));
    EXPECT_EQ(base->selectionType(), kAudioSectionBasicSelection);
}

TEST(MarkerSelection, HoldsEachMarkerOnceAndSelectsAllButTheOneAtTheStart)
{
    SongFixture song(1, 16.0);
    TimelineMarker* start = song.addMarker(0.0);
    TimelineMarker* second = song.addMarker(2.0);
    TimelineMarker* seconds = song.addMarker(2.0, kBasicSecondsMarkerUnit);
    Ref<BasicMarkerSelection> selection(new BasicMarkerSelection(song.model.get(), second));
    EXPECT_EQ(selection->selectionType(), kBeatsBasicMarkerSelection);
    EXPECT_EQ(Ref<BasicMarkerSelection>(new BasicMarkerSelection(song.model.get(), seconds))->selectionType(),
        kSecondsBasicMarkerSelection);
    EXPECT_EQ(reasonOf([&] { selection->includeMarker(second); }),
        "Invalid parameter not satisfying: [m_selectedMarkers indexOfObject: marker] == NSNotFound");
    EXPECT_EQ(reasonOf([&] { selection->excludeMarker(start); }),
        "Invalid parameter not satisfying: [m_selectedMarkers indexOfObject: marker] != NSNotFound");
    EXPECT_EQ(reasonOf([&] { BasicMarkerSelection(song.model.get(), kTimesliceBasicSelection); }),
        "Invalid parameter not satisfying: selectionType == kBeatsBasicMarkerSelection || selectionType == "
        "kSecondsBasicMarkerSelection");

    selection->selectAll();
    ASSERT_EQ(selection->markers().size(), 2u);
    EXPECT_EQ(selection->markers()[0].get(), second);
    EXPECT_EQ(selection->markers()[1].get(), seconds);
    EXPECT_FALSE(selection->appliesToMarker(start));
    selection->deselectAll();
    EXPECT_TRUE(selection->isEmpty());
}

} // namespace
