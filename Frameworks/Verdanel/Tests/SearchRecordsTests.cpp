// The search interface's tables, result records and orders, from the examples a user meets:
// tempos rounded, one-shots, qualities and their images, key names, and the five column orders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Verdanel/Files/BridgedFileIndexInfo.h"
#include "Verdanel/Files/BridgedSearchResults.h"
#include "Verdanel/Files/CFileIndexInfoExt.h"
#include "Verdanel/Files/FileHintImages.h"
#include "Verdanel/Files/KeyAndKeywordTables.h"
#include "Verdanel/Files/SearchResultsSorting.h"

namespace {

// Builds a search record from a path and its hints. The defaults describe a file without a root
// note, with eight beats and with no hint guessed, so each case spells out only what it changes.
loop::CFileIndexInfo record(const std::string& path, float tempo, std::int32_t rootNote = 0, std::int32_t beats = 8,
    bool beatsDerived = false, bool transientsDerived = false, bool tagsDerived = false)
{
    loop::AdditionalFileInfo info;
    info.tempo = tempo;
    info.rootNote = rootNote;
    info.numberOfBeats = beats;
    info.numberOfBeatsDerived = beatsDerived;
    info.transientsDerived = transientsDerived;
    info.searchTagsDerived = tagsDerived;
    return loop::CFileIndexInfo(path, info);
}

TEST(SearchTables, SongKeysGiveRootNotesAndEveryIndexIsChecked)
{
    // Song keys count semitones up from A, but from C on the notes lie an octave below a straight
    // count: key 3 would be 57 + 3 = 60 and gives 48, key 11 would be 68 and gives 56.
    EXPECT_EQ(searchtables::rootNoteForSongKey(3), 48) << "C";
    EXPECT_EQ(searchtables::rootNoteForSongKey(0), 57) << "A";
    EXPECT_EQ(searchtables::rootNoteForSongKey(11), 56) << "G#";
    EXPECT_EQ(searchtables::rootNoteForSongKey(12), 0) << "no key";
    EXPECT_EQ(searchtables::rootNoteForSongKey(13), 0);
    EXPECT_EQ(searchtables::rootNoteForSongKey(-1), 0);
    EXPECT_EQ(searchtables::keywordCategoryForType(2), 3);
    EXPECT_EQ(searchtables::keywordCategoryForType(4), -1) << "Custom has no category";
    EXPECT_EQ(searchtables::keywordCategoryForType(-7), -1);
    // Zero and negative roots share slot 12, the one for "none"; a real root gives its remainder
    // by twelve, so 71 gives 11. The lowest integer is tried because it has no positive
    // counterpart and negating it would overflow.
    EXPECT_EQ(searchtables::keyNameIndexForRootNote(0), 12u);
    EXPECT_EQ(searchtables::keyNameIndexForRootNote(-3), 12u);
    EXPECT_EQ(searchtables::keyNameIndexForRootNote(std::numeric_limits<std::int32_t>::min()), 12u);
    EXPECT_EQ(searchtables::keyNameIndexForRootNote(71), 11u);
    EXPECT_STREQ(gButtonDefaultDictKeys[4], "Custom");
    EXPECT_STREQ(gHyphen, "-");
    EXPECT_STREQ(kSearchResultsHeaderCickedNotification, "Search Results Header Clicked");
}

TEST(SearchResultRecords, DisplayValuesFollowTheTagsAsTheUserSeesThem)
{
    // The key names are a global list filled on first use. Emptying it here makes the size check
    // at the end independent of tests that ran earlier in the same process.
    gKeyStrings.clear();
    struct Case {
        const char* what;
        loop::CFileIndexInfo info;
        std::int32_t tempo;
        const char* key;
        std::int32_t beats;
        bool oneshot;
        std::int32_t quality;
        // Kept apart from the shown quality because the two can differ: a tempo of -2 shows
        // quality 7 but sorts as 1.
        std::int32_t sortQuality;
    };
    // Quality behaves like three bits: guessed keywords take 1 away (7 to 6), guessed beats take 4
    // (7 to 3), and all three guesses leave 0. A one-shot can only reach 1, for its own tags, and
    // shows -1 beats although its record carries 8. Tempos are rounded before the one-shot test,
    // so -0.6 counts as -1. Not-a-number and 1e30 need their own answers, 0 and the largest
    // integer, since casting either straight to an integer is undefined in C++.
    const Case cases[] = {
        { "a loop with all its hints", record("/L/a.aif", 120.4f, 60), 120, "C", 8, false, 7, 7 },
        { "a half rounds to even, up", record("/L/b.aif", 119.5f), 120, "none", 8, false, 7, 7 },
        { "a half rounds to even, down", record("/L/c.aif", 118.5f), 118, "none", 8, false, 7, 7 },
        { "a one-shot", record("/L/d.aif", -1.0f, 57), -1, "A", -1, true, 1, 1 },
        { "a one-shot without own tags", record("/L/e.aif", -1.0f, 12, 8, false, false, true), -1, "C", -1, true, 0,
            0 },
        { "-0.6 rounds to a one-shot", record("/L/f.aif", -0.6f), -1, "none", -1, true, 1, 1 },
        { "-2 is a one-shot only when sorting", record("/L/g.aif", -2.0f, 71), -2, "B", 8, false, 7, 1 },
        { "keywords guessed", record("/L/h.aif", 90.0f, 0, 8, false, false, true), 90, "none", 8, false, 6, 6 },
        { "beats guessed", record("/L/i.aif", 90.0f, 0, 8, true), 90, "none", 8, false, 3, 3 },
        { "everything guessed", record("/L/j.aif", 90.0f, 0, 8, true, true, true), 90, "none", 8, false, 0, 0 },
        { "a negative root note", record("/L/k.aif", 90.0f, -5), 90, "none", 8, false, 7, 7 },
        { "a tempo that is no number", record("/L/l.aif", std::nanf("")), 0, "none", 8, false, 7, 7 },
        { "a tempo beyond every integer", record("/L/m.aif", 1e30f), std::numeric_limits<std::int32_t>::max(), "none",
            8, false, 7, 7 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const auto row = BridgedFileIndexInfo::initWithCFileIndexInfo(test.info);
        EXPECT_EQ(row->tempoValue(), test.tempo);
        EXPECT_EQ(row->keyString().toStdString(), test.key);
        EXPECT_EQ(row->beatValue(), test.beats);
        EXPECT_EQ(row->oneshot(), test.oneshot);
        EXPECT_EQ(row->quality(), test.quality);
        // Quality 0 is the one value without an image, so the comparison with the image list below
        // is made only for values above it.
        EXPECT_EQ(row->qualityImage().isNull(), test.quality == 0);
        if (test.quality > 0) {
            EXPECT_EQ(row->qualityImage(), FileHintImages::hintImages()[std::size_t(test.quality)]);
        }
        EXPECT_EQ(CFileIndexInfoExt(test.info).sortQuality(), test.sortQuality);
    }
    // Twelve key names and "none" in the last place, which is the slot 12 that rootless records
    // look up. Filling the list again for a second record would already give 26.
    ASSERT_EQ(gKeyStrings.size(), 13u) << "filled once, by the first record";
    EXPECT_EQ(gKeyStrings.back(), "none");
}

TEST(SearchResultRecords, PathsKeepTheirBytesAndNamesShareBetweenCopies)
{
    // The bytes ff and e9 are not valid UTF-8 here. Decoding for display replaces such bytes, and
    // the result cannot be turned back into the path, so the stored path has to stay raw.
    const std::string path = "/Loops/Lo\xffps/caf\xe9.aif";
    const auto row = BridgedFileIndexInfo::initWithCFileIndexInfo(record(path, 100.0f));
    EXPECT_EQ(row->fileName(), path) << "the file is found again by its path";
    EXPECT_EQ(row->fileNameLastPathComponent(), QString::fromUtf8("caf\xe9.aif"));
    loop::AdditionalFileInfo copy;
    row->additionalFileInfo(&copy);
    EXPECT_EQ(copy.tempo, 100.0f);

    const CFileIndexInfoExt first(record(path, 100.0f));
    const CFileIndexInfoExt second = first;
    // Compares addresses, not text: a copied record must point at the same stored name, while a
    // duplicated string would be equal but live elsewhere.
    EXPECT_EQ(&first.sortName(), &second.sortName());
    EXPECT_EQ(first.sortName(), "caf\xe9.aif");
    // A trailing slash does not produce an empty name, and the root, which has no component to
    // give, comes back as itself.
    EXPECT_EQ(CFileIndexInfoExt::lastPathComponent("/Loops/"), "Loops");
    EXPECT_EQ(CFileIndexInfoExt::lastPathComponent("/"), "/");

    const auto keyword = BridgedSearchResults::initWithKeyword("Funk", 3);
    // Hands the object its own keyword. A setter that dropped the old text before taking the new
    // one could lose it here.
    keyword->setKeyword(keyword->keyword());
    EXPECT_EQ(keyword->keyword(), "Funk");
    EXPECT_EQ(keyword->matchCount(), 3);
}

// Sorts a list the way the results table does and returns only the last path components, so an
// expected order can be written as plain names. An empty list gives an empty list.
std::vector<std::string> sortedNames(std::vector<loop::CFileIndexInfo> infos, const char* column, std::int8_t ascending)
{
    std::vector<CFileIndexInfoExt> records(infos.begin(), infos.end());
    sortResults(records, column, ascending);
    std::vector<std::string> names;
    for (const auto& sorted : records)
        names.push_back(sorted.sortName());
    return names;
}

TEST(SearchResultOrdering, EachColumnSortsAsItsExampleSays)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* column;
        std::int8_t ascending;
        std::vector<loop::CFileIndexInfo> infos;
        Names expected;
    };
    // Names ignore case: by bytes "Beat" would come before "bass". Keys run upwards from A, so 57,
    // 60 and 68 give a, c, gsharp, and root 5 comes before no root at all, which is not plain
    // numeric order. A column without an order of its own, or an empty one, leaves the records as
    // they came.
    const Case cases[] = {
        { "name", 1, { record("/c/cello", 90.0f), record("/a/Beat", 90.0f), record("/b/bass", 90.0f) },
            { "bass", "Beat", "cello" } },
        { "tempo", 1, { record("/sixty", 60.0f), record("/shot", -1.0f) }, { "shot", "sixty" } },
        { "beats", 0,
            { record("/shot", -1.0f, 0, 4), record("/eight", 100.0f, 0, 8), record("/sixteen", 100.0f, 0, 16) },
            { "sixteen", "eight", "shot" } },
        { "key", 1,
            { record("/gsharp", 90.0f, 68), record("/c", 90.0f, 60), record("/a", 90.0f, 57), record("/none", 90.0f, 0),
                record("/five", 90.0f, 5) },
            { "five", "none", "a", "c", "gsharp" } },
        { "quality", 0,
            { record("/zero", 90.0f, 0, 8, true, true, true), record("/seven", 90.0f),
                record("/six", 90.0f, 0, 8, false, false, true) },
            { "seven", "six", "zero" } },
        { "comment", 1, { record("/b", 1.0f), record("/a", 2.0f) }, { "b", "a" } },
        { "", 0, { record("/b", 1.0f), record("/a", 2.0f) }, { "b", "a" } },
        { "name", 1, {}, {} },
        { "tempo", 1, { record("/one", 1.0f) }, { "one" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(
            testing::Message() << '"' << test.column << "\" " << (test.ascending ? "ascending" : "descending"));
        EXPECT_EQ(sortedNames(test.infos, test.column, test.ascending), test.expected);
    }
}

TEST(SearchResultOrdering, EveryOrderIsStrictWeakEvenWithTempoThatIsNoNumberAndExtremeRoots)
{
    // Not-a-number compares false with everything, so a bare less-than would make it equal to both
    // 60 and 120 although those two differ. Sorting with such a comparator is undefined behaviour,
    // hence the two such tempos among ordinary ones.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<loop::CFileIndexInfo> infos = { record("/n1", nan), record("/a", 120.0f), record("/n2", nan, 60),
        record("/s", -1.0f), record("/b", 60.0f, std::numeric_limits<std::int32_t>::min()),
        record("/c", std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::max()) };
    std::vector<CFileIndexInfoExt> records(infos.begin(), infos.end());
    // Tries every pair and triple of the six records. The parameter is generic because each
    // column's order is a type of its own.
    auto checkStrictWeak = [&](auto comparator, const char* what) {
        SCOPED_TRACE(what);
        for (const auto& a : records) {
            EXPECT_FALSE(comparator(a, a)) << "irreflexive";
            for (const auto& b : records) {
                if (comparator(a, b)) {
                    EXPECT_FALSE(comparator(b, a)) << "asymmetric";
                }
                for (const auto& c : records) {
                    if (comparator(a, b) && comparator(b, c)) {
                        EXPECT_TRUE(comparator(a, c)) << "transitive";
                    }
                    const bool abEqual = !comparator(a, b) && !comparator(b, a);
                    const bool bcEqual = !comparator(b, c) && !comparator(c, b);
                    if (abEqual && bcEqual) {
                        EXPECT_TRUE(!comparator(a, c) && !comparator(c, a)) << "equivalence is transitive";
                    }
                }
            }
        }
    };
    // Both directions are needed: a descending order made by negating the ascending one would call
    // a record less than itself and fail the first check.
    for (const bool ascending : { true, false }) {
        checkStrictWeak(SearchResultsSortingByTempo { ascending }, "tempo");
        checkStrictWeak(SearchResultsSortingByBeatCount { ascending }, "beats");
        checkStrictWeak(SearchResultsSortingByKey { ascending }, "key");
        checkStrictWeak(SearchResultsSortingByName { ascending }, "name");
        checkStrictWeak(SearchResultsSortingByHints { ascending }, "quality");
    }
    EXPECT_EQ(sortedNames(infos, "tempo", 1), (std::vector<std::string> { "s", "b", "a", "c", "n1", "n2" }))
        << "no-number tempos after every tempo, in the order they came";
}

} // namespace
