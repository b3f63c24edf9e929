// The loop index as the search sees it: records read from tagged files, keywords, filters, names,
// folders in and out of searches, and changes on disk followed without reading every file again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sqlite3.h>

#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Search/CSearchVocabulary.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using loop::CIndexFile;
using loop::SearchFilters;
using loop::SearchKey;
using searchtest::LoopTags;
using searchtest::writeLoop;

// Defaults give a 4/4 search with key type 0, which lets files of every scale through, so a test
// passes only what it wants to narrow.
SearchFilters filters(std::int16_t top = 4, std::int16_t bottom = 4, std::int16_t keyType = 0)
{
    SearchFilters result;
    result.timeSignatureFilter = { top, bottom };
    result.keyTypeFilter = keyType;
    return result;
}

// Sets the three texts that become keywords and leaves the other LoopTags fields at their
// defaults. Tests that care about beats, key, scale or file type change the returned value before
// writing the loop.
LoopTags tags(std::string category, std::string instrument, std::string genre)
{
    LoopTags result;
    result.category = std::move(category);
    result.instrument = std::move(instrument);
    result.genre = std::move(genre);
    return result;
}

// Gives each test its own temporary directory, loops folder and database, so no records carry over
// between tests. A test writes files below loops, indexes them with indexFolder and checks what
// find brings back.
class SearchIndexTest : public ::testing::Test {
protected:
    struct Found {
        // The number the engine returned, kept apart from files so that tests can check that a
        // match filed under several keywords is counted once.
        std::int32_t count = 0;
        loop::OrganizedSearchResultsRef results = new loop::OrganizedSearchResults;
        std::vector<std::string> files; // distinct, relative to the loops folder, sorted
        // Entries per keyword, not files: one file adds one to every keyword it is filed under, so
        // the sum can exceed count.
        std::map<std::string, int> perKeyword;
        std::map<std::string, loop::AdditionalFileInfo> infos; // by relative path
    };

    // The engine is already open when this runs, because the member initialisers come first. The
    // folder has to exist before a test can hand it to addDirectory.
    void SetUp() override { fs::create_directories(loops); }

    loop::CSearchEngineRef open() { return loop::CSearchEngine::New(indexPath); }

    // Adds the folder and indexes it with the background flag off, so the records are complete on
    // return and a test can search at once. The returned reference lets a test disable, update or
    // remove the folder later.
    loop::CIndexFileRef indexFolder(const fs::path& folder)
    {
        loop::CIndexFileRef root = engine->addDirectory(folder.c_str());
        engine->updateIndex(root, false);
        return root;
    }

    // Runs one search and flattens the results into forms that compare easily. Keywords, filters,
    // name and root note all narrow the same search, and the defaults leave the last two out of
    // it.
    Found find(const std::vector<std::string>& keywords, const SearchFilters& with = filters(),
        const std::string& name = {}, std::int32_t rootNote = 0)
    {
        Found found;
        std::vector<SearchKey> keys;
        for (const std::string& keyword : keywords)
            keys.emplace_back(keyword);
        // An empty name goes in as a null string reference, which stands for no name at all.
        found.count = engine->search(
            keys, with, name.empty() ? zeltrix::CStringRef() : zeltrix::CSTR(name), rootNote, *found.results);
        // The results hold one entry per keyword and file, so a file with three keywords turns up
        // three times. The set reduces that to one path and gives the sorted order that the
        // expected lists use.
        std::set<std::string> files;
        for (const auto& [key, info] : found.results->results) {
            ++found.perKeyword[std::string(key.name())];
            // Purely a calculation on the path text, so it works for files that have since been
            // moved or deleted.
            const std::string relative = fs::path(info.getPath()).lexically_relative(loops).string();
            files.insert(relative);
            found.infos[relative] = info.getAdditionalInfo();
        }
        found.files.assign(files.begin(), files.end());
        return found;
    }

    // Counts the rows through a separate read-only connection, past the engine, to show what is
    // really stored. If opening or preparing fails, the statement stays null, stepping it yields
    // no row, and the result is -1, which can't be mistaken for an empty table.
    std::int64_t filesInDatabase()
    {
        sqlite3* database = nullptr;
        sqlite3_open_v2(indexPath.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database, "SELECT count(*) FROM files", -1, &statement, nullptr);
        const std::int64_t count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        sqlite3_close(database);
        return count;
    }

    // The order of these four members matters. Each initialiser uses the ones above it, and
    // destruction runs backwards, so the engine reference is let go before the directory under its
    // database is deleted.
    testsupport::TemporaryDirectory temp;
    fs::path loops = temp / "Loops";
    fs::path indexPath = temp / "index" / "loop-index.sqlite";
    loop::CSearchEngineRef engine = open();
};

TEST_F(SearchIndexTest, ReadsTempoRootNoteBeatsAndDerivedHintsFromEachFile)
{
    writeLoop(loops / "Drums" / "Beat.aif", LoopTags {});
    LoopTags line = tags("Bass", "Synth Bass", "Funk");
    // Line.aif differs from the defaults in three ways, and each shows in its row: 6 beats over 4
    // s give 6 * 60 / 4 = 90 BPM, key -1 becomes root note 0, and missing transients are reported
    // as derived.
    line.beats = 6;
    line.key = -1;
    line.transients = false;
    writeLoop(loops / "Bass" / "Line.aif", line);
    LoopTags pad = tags("Synths", "Pad", "Ambient");
    pad.fileType = tagging::kFileTypeOneShot;
    pad.key = 57;
    writeLoop(loops / "Keys" / "Pad Hit.aif", pad);
    LoopTags untagged;
    untagged.tagged = false;
    writeLoop(loops / "Misc" / "Drums" / "Kick 01.aif", untagged);
    indexFolder(loops);

    // The extension is part of the file name, so searching for "aif" without keywords brings back
    // every file written above.
    const Found all = find({}, filters(), "aif");
    ASSERT_EQ(all.count, 4);
    struct Row {
        const char* file;
        float tempo;
        std::int32_t rootNote;
        bool beatsDerived, transientsDerived, tagsDerived;
    };
    const Row rows[] = {
        { "Drums/Beat.aif", 120.0f, 48, false, false, false }, // 8 beats in 4 s
        { "Bass/Line.aif", 90.0f, 0, false, true, false }, // 6 beats in 4 s, no key, no slices
        { "Keys/Pad Hit.aif", -1.0f, 57, false, false, false }, // a one-shot has no tempo
        { "Misc/Drums/Kick 01.aif", 0.0f, 0, true, true, true }, // untagged: everything guessed
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        // Ends the test with the file's name in the trace, where at() on the next line would
        // otherwise throw.
        ASSERT_TRUE(all.infos.contains(row.file));
        const loop::AdditionalFileInfo& info = all.infos.at(row.file);
        // The estimate itself is not pinned, only that it is positive and agrees with the tempo: 8
        // guessed beats over 4 s would have to give 120. The 0.0 in the table's tempo column is
        // therefore not compared for such a row.
        if (row.beatsDerived) {
            EXPECT_GT(info.numberOfBeats, 0);
            EXPECT_FLOAT_EQ(info.tempo, info.numberOfBeats * 60.0f / 4.0f) << "the estimate's beats over the length";
        } else
            EXPECT_FLOAT_EQ(info.tempo, row.tempo);
        EXPECT_EQ(info.rootNote, row.rootNote);
        EXPECT_EQ(info.numberOfBeatsDerived, row.beatsDerived);
        EXPECT_EQ(info.transientsDerived, row.transientsDerived);
        EXPECT_EQ(info.searchTagsDerived, row.tagsDerived);
    }
    EXPECT_EQ(all.infos.at("Bass/Line.aif").numberOfBeats, 6);
    // The untagged file takes its keywords from its folder and name: the instrument and its category.
    EXPECT_EQ(find({ "Kick" }).files, (std::vector<std::string> { "Drums/Beat.aif", "Misc/Drums/Kick 01.aif" }));
}

TEST_F(SearchIndexTest, KeywordsAreAllRequiredAndEveryMatchIsFiledUnderEachKeywordItCarries)
{
    writeLoop(loops / "a.aif", tags("Drums", "Kick", "Funk"));
    writeLoop(loops / "b.aif", tags("Drums", "Snare", "Funk"));
    writeLoop(loops / "c.aif", tags("Bass", "Synth Bass", "Funk"));
    writeLoop(loops / "d.aif", tags("Drums", "Kick", "Rock"));
    indexFolder(loops);

    // Only a and b carry both keywords: c is Funk without Drums, and d is Drums without Funk.
    const Found drumsFunk = find({ "Drums", "Funk" });
    EXPECT_EQ(drumsFunk.count, 2);
    EXPECT_EQ(drumsFunk.files, (std::vector<std::string> { "a.aif", "b.aif" }));
    // The matches are also filed under keywords nobody asked for. File a goes under Drums, Funk
    // and Kick, b under Drums, Funk and Snare, which makes six entries for two files.
    EXPECT_EQ(drumsFunk.perKeyword,
        (std::map<std::string, int> { { "Drums", 2 }, { "Funk", 2 }, { "Kick", 1 }, { "Snare", 1 } }));
    // The result's keyword set must name the same four keywords that have entries.
    const std::set<SearchKey> expectedKeys { SearchKey("Drums"), SearchKey("Funk"), SearchKey("Kick"),
        SearchKey("Snare") };
    EXPECT_EQ(drumsFunk.results->keywords, expectedKeys);
    // One run per keyword, in the order of the paths.
    auto [first, last] = drumsFunk.results->results.equal_range(SearchKey("Drums"));
    // Fatal on purpose, since the next line dereferences the second entry of the run.
    ASSERT_EQ(std::distance(first, last), 2);
    EXPECT_LT(first->second.getPath(), std::next(first)->second.getPath());

    EXPECT_EQ(find({ "Drums", "Drums" }).count, 3) << "a keyword on two buttons counts once";
    EXPECT_EQ(find({ "Drums", "No Such Keyword" }).count, 0);
    EXPECT_EQ(find({}).count, 0) << "no keyword and no name: no search";
}

TEST_F(SearchIndexTest, TimeSignatureKeyTypeAndRootNoteNarrowTheMatches)
{
    // The scale numbers can be read off the file names below: 1 is minor, 2 major, 3 neither and 4
    // good for both. A key of -1 means the file has none.
    struct File {
        const char* name;
        std::int16_t top, bottom, scale, key, type;
    };
    const File files[] = {
        { "c-major.aif", 4, 4, 2, 48, tagging::kFileTypeLoop },
        { "a-minor.aif", 4, 4, 1, 57, tagging::kFileTypeLoop },
        { "d-both.aif", 4, 4, 4, 50, tagging::kFileTypeLoop },
        { "fs-neither.aif", 4, 4, 3, 54, tagging::kFileTypeLoop },
        { "waltz.aif", 3, 4, 2, 48, tagging::kFileTypeLoop },
        { "hit.aif", 3, 4, 2, -1, tagging::kFileTypeOneShot },
    };
    for (const File& file : files) {
        LoopTags loop = tags("Drums", "Kick", "Funk");
        loop.top = file.top;
        loop.bottom = file.bottom;
        loop.scale = file.scale;
        loop.key = file.key;
        loop.fileType = file.type;
        writeLoop(loops / file.name, loop);
    }
    indexFolder(loops);

    using Names = std::vector<std::string>;
    struct Case {
        SearchFilters with;
        std::int32_t rootNote;
        Names expected;
    };
    // Key types 1 and 2 also accept scale 4, while 3 and 4 accept only themselves. An unknown type
    // such as 9 and a negative root note filter nothing. With root 48, the files at 48 and 50 stay
    // and those at 54 and 57 drop out. With root 57, the nearest other key is 54, three semitones
    // off, and it is left out.
    const Case cases[] = {
        { filters(4, 4), 0, { "a-minor.aif", "c-major.aif", "d-both.aif", "fs-neither.aif", "hit.aif" } },
        { filters(3, 4), 0, { "hit.aif", "waltz.aif" } }, // one-shots have no time signature to differ
        { filters(4, 4, 1), 0, { "a-minor.aif", "d-both.aif" } }, // minor, or good for both
        { filters(4, 4, 2), 0, { "c-major.aif", "d-both.aif", "hit.aif" } },
        { filters(4, 4, 3), 0, { "fs-neither.aif" } },
        { filters(4, 4, 4), 0, { "d-both.aif" } },
        { filters(4, 4, 9), 0, { "a-minor.aif", "c-major.aif", "d-both.aif", "fs-neither.aif", "hit.aif" } },
        // Close to C: C itself, D two semitones up, and the file without a key.
        { filters(4, 4), 48, { "c-major.aif", "d-both.aif", "hit.aif" } },
        { filters(4, 4), 57, { "a-minor.aif", "hit.aif" } },
        { filters(4, 4), -5, { "a-minor.aif", "c-major.aif", "d-both.aif", "fs-neither.aif", "hit.aif" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.with.timeSignatureFilter.top << "/"
                                        << test.with.timeSignatureFilter.bottom << " key type "
                                        << test.with.keyTypeFilter << " root " << test.rootNote);
        const Found found = find({ "Funk" }, test.with, {}, test.rootNote);
        EXPECT_EQ(found.files, test.expected);
        // Each match is filed under several keywords here, so this checks that the returned count
        // is of files, not of entries.
        EXPECT_EQ(found.count, std::int32_t(test.expected.size()));
    }
}

TEST_F(SearchIndexTest, NamesMatchAnywhereInTheFileNameAndAreNeverReadAsQuerySyntax)
{
    writeLoop(loops / "Funky Drums 01.aif", tags("Drums", "Kick", "Funk"));
    writeLoop(loops / "funk bass.aif", tags("Bass", "Synth Bass", "Funk"));
    writeLoop(loops / "Rock Beat.aif", tags("Drums", "Snare", "Rock"));
    writeLoop(loops / "x_y%z \"q\".aif", tags("Drums", "Snare", "Rock"));
    indexFolder(loops);

    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        Names expected;
    };
    // Each odd text would give a different answer if it reached the query as syntax. As wildcards,
    // "%" and "_" would match all four files, and the quoted OR would find both the drums and the
    // bass file. Taken literally, the first two occur in one name and the OR text in none.
    const Case cases[] = {
        { "FUNK", { "Funky Drums 01.aif", "funk bass.aif" } },
        { "fu", { "Funky Drums 01.aif", "funk bass.aif" } }, // shorter than the text index's grams
        { "%", { "x_y%z \"q\".aif" } },
        { "_", { "x_y%z \"q\".aif" } },
        { "\"q\"", { "x_y%z \"q\".aif" } },
        { "drums\" OR \"bass", {} },
        { "*", {} },
        { "'); DROP TABLE files; --", {} },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Found found = find({}, filters(), test.name);
        EXPECT_EQ(found.files, test.expected);
        // A search by name alone files every match under the name as well.
        if (!test.expected.empty()) {
            // The entry's key is the text as typed, so "FUNK" is looked up in capitals although
            // the files spell it otherwise. Texts without matches are skipped, because at() would
            // throw for them.
            EXPECT_EQ(found.perKeyword.at(test.name), int(test.expected.size()));
        }
    }
    // The explicit lengths keep the bytes after the NUL in the string. The first name is cut to
    // "funk" and finds two files. The second is cut to nothing, and without keywords that is no
    // search.
    EXPECT_EQ(find({}, filters(), std::string("funk\0ABC", 8)).count, 2) << "a name ends at a NUL byte";
    EXPECT_EQ(find({}, filters(), std::string("\0funk", 5)).count, 0);
    // Name and keyword must both hold: "funk bass.aif" matches the name but is tagged Bass, so it
    // drops out. The next line repeats this with a two-letter name.
    EXPECT_EQ(find({ "Drums" }, filters(), "funk").files, Names { "Funky Drums 01.aif" });
    EXPECT_EQ(find({ "Drums" }, filters(), "FU").files, Names { "Funky Drums 01.aif" });
    // Rock Beat and the oddly named file are both tagged Rock, so finding two shows that the DROP
    // TABLE text above was not run.
    EXPECT_EQ(find({ "Rock" }).count, 2) << "the index is whole after every name above";
}

// When the searched name equals a keyword, the entry for the name and the entry for the keyword
// share one key. The test works out the expected filing on its own for every text and compares it
// with the engine's, so that a match listed twice under the shared key shows up.
TEST_F(SearchIndexTest, ANameSpeltAsAKeywordFilesEachMatchOnceUnderEveryKeyword)
{
    struct File {
        const char* name;
        LoopTags tags;
    };
    const File files[] = {
        { "Banjo Pick.aif", tags("Guitars", "Banjo", "Country") },
        { "banjo roll.aif", tags("Guitars", "Banjo", "Funk") },
        { "Tabla Groove.aif", tags("Percussion", "Tabla", "Funk") },
        { "Funky Tablas.aif", tags("Percussion", "Tabla", "World") },
        { "Picking.aif", tags("Guitars", "Banjo", "Folk") }, // a Banjo whose name says nothing of it
    };
    std::map<std::string, std::set<std::string>> carriers; // keyword: the files tagged with it
    for (const File& file : files) {
        writeLoop(loops / file.name, file.tags);
        for (const std::string& keyword : { file.tags.category, file.tags.instrument, file.tags.genre })
            carriers[keyword].insert(file.name);
    }
    indexFolder(loops);

    // Texts equal to a keyword, in its case and in others, within one, and beside them.
    const char* const texts[] = { "Banjo", "banjo", "BANJO", "anj", "Tabla", "tabla", "Tabl", "Tablas", "Funk", "funk",
        "Picking", "Country" };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::set<std::string> named;
        for (const File& file : files) {
            // The expected matches come from a plain search in lower case copies. The lambda takes
            // unsigned char because tolower is undefined for negative values.
            std::string lower = file.name, wanted = text;
            for (std::string* folded : { &lower, &wanted })
                std::transform(
                    folded->begin(), folded->end(), folded->begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower.find(wanted) != std::string::npos)
                named.insert(file.name);
        }
        const Found found = find({}, filters(), text);
        EXPECT_EQ(found.count, std::int32_t(named.size()));
        EXPECT_EQ(found.files, std::vector<std::string>(named.begin(), named.end()));
        // Under each keyword: every match carrying it, once; under the name: every match, once.
        std::map<std::string, std::vector<std::string>> filed;
        // Vectors rather than sets, so duplicates and the order of the entries survive into the
        // comparison below.
        for (const auto& [key, info] : found.results->results)
            filed[std::string(key.name())].push_back(fs::path(info.getPath()).filename().string());
        for (const auto& [key, names] : filed) {
            SCOPED_TRACE(key);
            std::set<std::string> expected;
            // Under the searched text every named file is expected, whatever its tags. "Funk" is
            // in the name of "Funky Tablas.aif", so that file belongs under the key Funk although
            // its genre is World. Under other keys only files carrying the tag count.
            for (const std::string& name : named)
                if (key == text || carriers[key].contains(name))
                    expected.insert(name);
            EXPECT_EQ(names, std::vector<std::string>(expected.begin(), expected.end()));
        }
        if (!named.empty()) {
            EXPECT_EQ(filed[text].size(), named.size()) << "the name's own entry lists every match";
        }
    }
}

TEST_F(SearchIndexTest, TagTextsAreKeywordsWhateverTheyHold)
{
    // A quote that could end an SQL string, and below it quotes and wildcards. Both texts have to
    // come through indexing, listing and searching unchanged.
    const std::string genre = "Funk'); DROP TABLE files; --";
    const std::string instrument = "\"quoted\" %_ kick";
    writeLoop(loops / "odd.aif", tags("Drums", instrument, genre));
    writeLoop(loops / "plain.aif", tags("Drums", "Kick", "Funk"));
    indexFolder(loops);

    std::vector<loop::SearchKeyInfo> keywords;
    engine->generateKeywordList(keywords);
    // Gives -1 when the keyword is missing from the list, otherwise the category of its entry.
    auto category = [&](const std::string& name) {
        auto found = std::find(keywords.begin(), keywords.end(), loop::SearchKeyInfo(SearchKey(name), 0));
        return found == keywords.end() ? -1 : found->mCategory;
    };
    EXPECT_EQ(category(genre), loop::SearchKeyInfo::kNoCategory);
    EXPECT_EQ(category(instrument), loop::SearchKeyInfo::kNoCategory);
    // plain.aif is tagged Funk and Kick, words that also occur inside these odd texts. It must
    // stay out, because a keyword is matched as a whole.
    EXPECT_EQ(find({ genre }).files, std::vector<std::string> { "odd.aif" });
    EXPECT_EQ(find({ instrument, "Drums" }).files, std::vector<std::string> { "odd.aif" });
    EXPECT_EQ(find({ "Drums" }).count, 2);
}

TEST_F(SearchIndexTest, KeywordListCarriesCategoriesAndParentsOfEnabledFoldersOnly)
{
    // Wrong case and stray spaces are deliberate: the list below must show Drums, Kick and Funk.
    LoopTags dark = tags("drums", " kick ", "FUNK");
    dark.descriptors = { "Dark", "Relaxed" };
    writeLoop(loops / "A" / "a.aif", dark);
    writeLoop(loops / "B" / "b.aif", tags("Bass", "Synth Bass", "Vaporwave"));
    loop::CIndexFileRef a = indexFolder(loops / "A");
    loop::CIndexFileRef b = indexFolder(loops / "B");

    std::vector<loop::SearchKeyInfo> keywords;
    engine->generateKeywordList(keywords);
    // Keyed by name, with the category number and parent. Here 1 goes with the category tags, 2
    // with instruments, 3 with genres and 4 with descriptors. 0 marks a word the dictionary lacks,
    // and only instruments have a parent.
    std::map<std::string, std::pair<std::int32_t, std::string>> byName;
    for (const auto& info : keywords)
        byName[std::string(info.mKey.name())] = { info.mCategory, std::string(info.mParent.name()) };
    using Entry = std::pair<std::int32_t, std::string>;
    // Tag texts are spelt as the dictionary spells them, with its categories.
    EXPECT_EQ(byName,
        (std::map<std::string, Entry> { { "Bass", { 1, "" } }, { "Dark", { 4, "" } }, { "Drums", { 1, "" } },
            { "Funk", { 3, "" } }, { "Kick", { 2, "Drums" } }, { "Relaxed", { 4, "" } },
            { "Synth Bass", { 2, "Bass" } }, { "Vaporwave", { 0, "" } } }));
    EXPECT_TRUE(std::is_sorted(keywords.begin(), keywords.end()));

    // Every engine of the process works on the one index.
    loop::CSearchEngineRef other = open();
    // The second engine was given no folders of its own, yet it lists both, in the order they were
    // added.
    ASSERT_EQ(other->indexFileCount(), 2);
    EXPECT_EQ(other->getIndexFile(1).getPtr(), b.getPtr());
    // Switched off through one engine and seen through the other's reference, because both hold
    // the same object.
    other->getIndexFile(1)->setEnabled(false);
    EXPECT_FALSE(b->getEnabled());
    engine->generateKeywordList(keywords);
    // Eight keywords less three. The same vector is passed in again, so this also shows that the
    // call replaces the old contents.
    EXPECT_EQ(keywords.size(), 5u) << "Bass, Synth Bass and Vaporwave left with their folder";
    EXPECT_EQ(find({ "Bass" }).count, 0);
    // Enabling is enough to bring the records back. No indexing run is needed in between.
    b->setEnabled(true);
    EXPECT_EQ(find({ "Bass" }).count, 1);
}

TEST_F(SearchIndexTest, PathsThatAreNotUTF8RoundTrip)
{
    // The bytes ff, e9 and fe do not form valid UTF-8 here. A hex escape runs on through every
    // following hex digit, so keep a character such as "p", a space or a dot after each one when
    // changing these names.
    const fs::path folder = loops / "Lo\xffps";
    const std::string file = (folder / "caf\xe9 \xfe.aif").string();
    writeLoop(file, tags("Drums", "Kick", "Funk"));
    loop::CIndexFileRef root = indexFolder(folder);
    EXPECT_STREQ(root->getRootDirectory(), folder.c_str());

    const Found found = find({ "Funk" });
    ASSERT_EQ(found.count, 1);
    // getFileName returns the full path here, so it is compared with the whole path, byte for
    // byte.
    EXPECT_EQ(std::string(found.results->results.begin()->second.getFileName()), file);
    EXPECT_EQ(find({}, filters(), "caf").count, 1) << "the name is matched through its readable part";
}

TEST_F(SearchIndexTest, AnIndexUnderAFolderNamedWithURICharactersIsKeptThereAndOpensAgain)
{
    // The database is opened by URI: none of these may end the path or be read as a parameter.
    const fs::path odd = temp / "in?dex #1 %41 &mode=ro;x" / "loop-index.sqlite";
    engine = loop::CSearchEngine::New(odd);
    writeLoop(loops / "kick.aif", tags("Drums", "Kick", "Funk"));
    indexFolder(loops);
    EXPECT_EQ(find({ "Funk" }).count, 1);
    // Dropped before the second opening, so that the new engine has to take its records from the
    // file on disk.
    engine = nullptr;

    EXPECT_TRUE(fs::is_regular_file(odd));
    EXPECT_FALSE(fs::exists(temp / "in")) << "the path was cut at its question mark";
    engine = loop::CSearchEngine::New(odd);
    EXPECT_EQ(find({ "Funk" }).count, 1) << "the second opening reads what the first wrote";
}

TEST_F(SearchIndexTest, FilesChangedMovedOrDeletedOnDiskAreFollowedOneByOne)
{
    for (int i = 0; i < 20; ++i)
        writeLoop(loops / ("loop" + std::to_string(i) + ".aif"), tags("Drums", "Kick", "Funk"));
    loop::CIndexFileRef root = indexFolder(loops);
    if (!engine->getIndex()->isWatchingFiles())
        GTEST_SKIP() << "inotify is not available here";
    auto& index = *engine->getIndex();
    // The baseline for the read counts below. The first indexing has already read all 20 files, so
    // later checks only add to this number.
    const std::int64_t read = index.filesRead();
    EXPECT_EQ(root->getFileCount(), 20);
    engine->updateIndex(root, false);
    EXPECT_EQ(index.filesRead(), read) << "a run on demand reads no unchanged file";

    writeLoop(loops / "loop3.aif", tags("Drums", "Kick", "Rock")); // a tag save replaces the file
    // Changes arrive through the watcher, so each step synchronises before it searches. Without
    // this call the search could run ahead of the event.
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(find({ "Rock" }).files, std::vector<std::string> { "loop3.aif" });
    EXPECT_EQ(find({ "Funk" }).count, 19);
    EXPECT_EQ(index.filesRead(), read + 1);

    fs::create_directories(loops / "Moved");
    // The file is read once more at its new path, which is the second read in the total at the
    // end.
    fs::rename(loops / "loop3.aif", loops / "Moved" / "loop3.aif");
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(find({ "Rock" }).files, std::vector<std::string> { "Moved/loop3.aif" });

    fs::remove(loops / "loop4.aif");
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(find({ "Funk" }).count, 18);

    // A folder made elsewhere and moved in is walked; one removed takes its files along.
    const fs::path outside = temp / "Elsewhere";
    // Written outside the watched folder and moved in with a single rename, so the index gets no
    // events for the three files themselves and has to look into the folder.
    for (int i = 0; i < 3; ++i)
        writeLoop(outside / ("new" + std::to_string(i) + ".aif"), tags("Bass", "Synth Bass", "Jazz"));
    fs::rename(outside, loops / "Arrived");
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(find({ "Jazz" }).count, 3);
    writeLoop(loops / "Arrived" / "later.aif", tags("Bass", "Synth Bass", "Jazz"));
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(find({ "Jazz" }).count, 4) << "the arrived folder is watched too";
    fs::remove_all(loops / "Moved");
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(find({ "Rock" }).count, 0);
    // 20 files, less loop4, plus three arrived and later.aif makes 23. Removing Moved takes loop3
    // away and leaves 22.
    EXPECT_EQ(root->getFileCount(), 22);
    // One read for the rewritten loop3, one for loop3 after its move, and four for the files in
    // Arrived. Removals read nothing.
    EXPECT_EQ(index.filesRead(), read + 1 + 1 + 4) << "only what changed was read";
}

TEST_F(SearchIndexTest, BackgroundRunsReportProgressQueueAndStop)
{
    for (int i = 0; i < 40; ++i)
        writeLoop(loops / "A" / ("a" + std::to_string(i) + ".aif"), tags("Drums", "Kick", "Funk"));
    writeLoop(loops / "B" / "template.aif", tags("Bass", "Synth Bass", "Jazz"));
    // Copying one finished file is a cheap way to get many. With the template itself, folder B
    // holds 1501 files, enough work for the background runs to be caught while still busy.
    for (int i = 0; i < 1500; ++i)
        fs::copy_file(loops / "B" / "template.aif", loops / "B" / ("b" + std::to_string(i) + ".aif"));
    loop::CIndexFileRef a = engine->addDirectory((loops / "A").c_str());
    loop::CIndexFileRef b = engine->addDirectory((loops / "B").c_str());
    // Adding a folder only registers it. Its files are not indexed until updateIndex is called.
    EXPECT_EQ(a->getState(), CIndexFile::kNotIndexed);
    EXPECT_TRUE(engine->backgroundIndexCompleted());

    engine->updateIndex(a, true);
    engine->updateIndex(b, true); // queued behind the first
    EXPECT_FALSE(engine->backgroundIndexCompleted());
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine->backgroundIndexCompleted(); }));
    loop::SearchIndexingStatus status;
    // The status describes the last run, which is b's because the runs go in the order they were
    // queued. The totals therefore leave out the 40 files of a.
    engine->getBackgroundStatus(status);
    EXPECT_EQ(status.stage, loop::SearchIndexingStatus::kFinished);
    EXPECT_EQ(status.indexFile.getPtr(), b.getPtr());
    EXPECT_EQ(status.finishedIndexed, 1501);
    EXPECT_EQ(status.finishedTotal, 1501);
    EXPECT_EQ(status.preparingFound, 1501);
    EXPECT_EQ(status.indexingTotal, 1501);
    EXPECT_EQ(a->getState(), CIndexFile::kIndexed);
    EXPECT_EQ(a->getFileCount(), 40);

    // A stopped run keeps what it read and says the folder is partly indexed.
    for (int i = 0; i < 1500; ++i)
        fs::last_write_time(loops / "B" / ("b" + std::to_string(i) + ".aif"), fs::file_time_type::clock::now());
    // The new modification times make 1500 files look changed, which gives this run real work to
    // be stopped in.
    engine->updateIndex(b, true);
    engine->stopBackgroundIndexing();
    // Holds straight after the stop without waiting, so stopBackgroundIndexing must not return
    // while a run is still going.
    EXPECT_TRUE(engine->backgroundIndexCompleted());
    // Both states are right, since the run may finish before the stop reaches it. Either way the
    // earlier records stay, so the file count below is still 1501.
    EXPECT_TRUE(b->getState() == CIndexFile::kPartiallyIndexed || b->getState() == CIndexFile::kIndexed)
        << b->getState();
    EXPECT_EQ(b->getFileCount(), 1501);
    engine->updateIndex(b, false);
    EXPECT_EQ(b->getState(), CIndexFile::kIndexed);
    EXPECT_EQ(find({ "Jazz" }).count, 1501);
}

TEST_F(SearchIndexTest, PositionsOutsideTheFoldersAndPathsThatAreNoFoldersAreRefused)
{
    writeLoop(loops / "a.aif", tags("Drums", "Kick", "Funk"));
    // The trailing slash is removed when the folder is stored, which is what lets the next call
    // recognise the same folder without it and return the existing object.
    loop::CIndexFileRef root = engine->addDirectory((loops.string() + "/").c_str());
    EXPECT_STREQ(root->getRootDirectory(), loops.c_str());
    EXPECT_EQ(engine->addDirectory(loops.c_str()).getPtr(), root.getPtr()) << "a folder is added once";
    // A file, a missing path and a null pointer all throw, and the folder count afterwards shows
    // that none of them left an entry behind.
    EXPECT_THROW(engine->addDirectory((loops / "a.aif").c_str()), zeltrix::CException);
    EXPECT_THROW(engine->addDirectory((loops / "none").c_str()), zeltrix::CException);
    EXPECT_THROW(engine->addDirectory(nullptr), zeltrix::CException);
    EXPECT_EQ(engine->indexFileCount(), 1);
    EXPECT_TRUE(engine->getIndexFile(-1).isNull());
    EXPECT_TRUE(engine->getIndexFile(1).isNull());
    // A null folder is accepted by both calls. There is nothing to compare, but an exception would
    // fail the test.
    engine->updateIndex(nullptr, false);
    engine->removeIndexFile(nullptr);
}

TEST_F(SearchIndexTest, ARemovedFolderLeavesSearchesAndItsRecordsGo)
{
    writeLoop(loops / "a.aif", tags("Drums", "Kick", "Funk"));
    writeLoop(loops / "b.aif", tags("Drums", "Kick", "Funk"));
    loop::CIndexFileRef root = indexFolder(loops);
    engine->removeIndexFile(root);
    EXPECT_EQ(engine->indexFileCount(), 0);
    // The caller's reference outlives the removal and can still be asked for its state.
    EXPECT_EQ(root->getState(), CIndexFile::kNotIndexed);
    EXPECT_EQ(find({ "Funk" }).count, 0);
    std::vector<loop::SearchKeyInfo> keywords;
    engine->generateKeywordList(keywords);
    EXPECT_TRUE(keywords.empty());
    // The rows are counted only after synchronising. Searches must already leave the folder out
    // before this point.
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(filesInDatabase(), 0);
    fs::remove(loops / "a.aif"); // no longer watched: nothing to follow
    engine->synchronizeWithFileChanges();
}

TEST(SearchKey, LongNamesAreCutAtACharacterAndKeysOrderByBytes)
{
    // 62 letters and two two-byte letters make 66 bytes. The first of those would end at byte 64,
    // past what a key holds, so it is dropped whole instead of leaving half a character.
    const std::string longName = std::string(62, 'a') + "\xc3\xa9\xc3\xa9"; // two-byte letters past the end
    EXPECT_EQ(SearchKey(longName).name(), std::string(62, 'a'));
    EXPECT_LT(SearchKey("Bass"), SearchKey("Drums"));
    // Capitals have lower byte values than small letters, so the two spellings are different keys.
    // Bringing tags to one spelling is the vocabulary's work.
    EXPECT_LT(SearchKey("Drums"), SearchKey("drums"));
    EXPECT_EQ(SearchKey("Funk"), SearchKey(std::string("Funk\0rest", 9)));
}

TEST(SearchVocabulary, TagTextsTakeTheDictionarysSpellingAndFoldersSpellKeywords)
{
    const loop::CSearchVocabulary& vocabulary = loop::CSearchVocabulary::shared();
    struct Case {
        const char* text;
        const char* keyword;
        std::int32_t category;
        const char* parent;
    };
    // Spaces at the ends, case, and a space in place of a hyphen are all evened out. An unknown
    // word keeps its own spelling with category 0, and a blank text gives an empty key.
    const Case cases[] = {
        { "  kick ", "Kick", 2, "Drums" },
        { "hi hat", "Hi-Hat", 2, "Drums" },
        { "DRUM & BASS", "Drum & Bass", 3, "" },
        { "melodic", "Melodic", 4, "" },
        { "Arrhythmic", "Arrhythmic", 4, "" },
        { "Vaporwave", "Vaporwave", 0, "" },
        { "   ", "", 0, "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const loop::SearchKeyInfo info = vocabulary.keywordForTag(test.text);
        EXPECT_EQ(info.mKey.name(), test.keyword);
        EXPECT_EQ(info.mCategory, test.category);
        EXPECT_EQ(info.mParent.name(), test.parent);
    }
    std::vector<std::string> names;
    // The path is only text and need not exist. Keywords come from the outer folder inwards and
    // then from the file name, each listed once although "Bass" appears again in "EBass".
    // "Grooves" and "04" yield none.
    for (const auto& info : vocabulary.keywordsForPath("Electric Bass/Funk Grooves/EBass 04 dark.wav"))
        names.emplace_back(info.mKey.name());
    EXPECT_EQ(names, (std::vector<std::string> { "Electric Bass", "Bass", "Funk", "Dark" }));
}

} // namespace
