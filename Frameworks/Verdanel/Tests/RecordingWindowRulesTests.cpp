// The recording windows' file rules: the name field kept to one file name, the first free
// "<song> Recording <n>" in the destination folder, when recording may start, and where a single
// take starts in a looping song.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "TestSupport/TemporaryDirectory.h"
#include "Verdanel/Recording/RecordingWindowRules.h"

namespace {

using namespace recordingwindow;

TEST(RecordingWindowRules, TheNameFieldKeepsOneFileName)
{
    struct Case {
        std::string typed;
        std::string kept;
        // True for any change to the typed text, not just for shortening: "../up/there" keeps its
        // length and still counts as cut.
        bool cut;
    };
    const std::string longName(300, 'a');
    std::string accented;
    for (int i = 0; i < 130; ++i)
        accented += "\xC3\xA9"; // 260 bytes of two-byte characters
    const Case cases[] = {
        { "Bass take", "Bass take", false },
        { longName, std::string(kMaximumNameBytes, 'a'), true },
        { accented, accented.substr(0, 250), true }, // never half a character
        { "../up/there", "..-up-there", true },
        { std::string("tab\there\0x", 10), "tabherex", true },
    };
    for (const Case& c : cases) {
        const EditedName edited = editedName(c.typed);
        EXPECT_EQ(edited.text, c.kept) << c.typed;
        EXPECT_EQ(edited.cut, c.cut) << c.typed;
        // The 5 is the length of the ".aiff" that destinationPath appends, so the whole file name
        // has to fit, not just the typed part.
        EXPECT_LE(edited.text.size() + 5, 255u);
    }
    EXPECT_EQ(destinationPath("/rec", "Bass take"), "/rec/Bass take.aiff");
    // An empty path is the refusal. ".." holds no slash to replace, so it has to be turned down as
    // a name of its own.
    EXPECT_EQ(destinationPath("/rec", ".."), "");
    EXPECT_EQ(destinationPath("/rec", ""), "");
}

TEST(RecordingWindowRules, ANewRecordingTakesTheFirstFreeNumber)
{
    testsupport::TemporaryDirectory folder;
    EXPECT_EQ(sessionFileName(folder.path(), "Groove.song"), "Groove Recording 1");
    std::ofstream(folder / "Groove Recording 1.aiff") << "x";
    // Leaves a gap at 2, which tells the first free number from the highest plus one, which would
    // be 4.
    std::ofstream(folder / "Groove Recording 3.aiff") << "x";
    EXPECT_EQ(sessionFileName(folder.path(), "Groove.song"), "Groove Recording 2");
    EXPECT_EQ(sessionFileName(folder.path(), "Untitled"), "Untitled Recording 1");
}

TEST(RecordingWindowRules, RecordingNeedsANameAnInputAndAWritableFolder)
{
    testsupport::TemporaryDirectory folder;
    // The accepted case; the refusals below each change one thing about it.
    EXPECT_TRUE(canRecord(folder.path(), "Take", true));
    EXPECT_FALSE(canRecord(folder.path(), "Take", false));
    EXPECT_FALSE(canRecord(folder.path(), "", true));
    EXPECT_FALSE(canRecord(folder / "missing", "Take", true));
    if (::geteuid() != 0) { // the superuser writes anywhere
        ::chmod(folder.path().c_str(), 0500);
        // Mode 0500 still lets the folder be read and entered, so only the missing write
        // permission can refuse here.
        EXPECT_FALSE(canRecord(folder.path(), "Take", true));
        ::chmod(folder.path().c_str(), 0700);
    }
}

TEST(RecordingWindowRules, ASingleTakeDoesNotStartInTheLastHalfBeatOfALoopingPattern)
{
    struct Case {
        double playhead, duration;
        bool loop;
        double start;
    };
    // With 16 beats the limit is 15.5, itself included: 15.5 goes to 0 while 15.4 stays, and 20.0,
    // past the end, goes to 0 too. Without looping, or with no duration, 15.6 stays where it is.
    // Negative and NaN playheads become 0 whatever the loop setting.
    const Case cases[] = {
        { 8.0, 16.0, true, 8.0 },
        { 15.6, 16.0, true, 0.0 },
        { 15.5, 16.0, true, 0.0 },
        { 15.4, 16.0, true, 15.4 },
        { 20.0, 16.0, true, 0.0 },
        { 15.6, 16.0, false, 15.6 },
        { 15.6, 0.0, true, 15.6 },
        { -16.0, 16.0, true, 0.0 },
        { -16.0, 0.0, false, 0.0 },
        { std::nan(""), 0.0, false, 0.0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(singleTakeStartBeat(c.playhead, c.duration, c.loop), c.start) << c.playhead << " " << c.duration;
}

} // namespace
