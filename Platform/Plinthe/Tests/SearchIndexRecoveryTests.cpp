// The loop index after damage: a file that is not an index, an index with damaged pages, and a
// process killed while it indexes. None of them may crash a program or lose what was stored.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Foundation/ScopeGuard.h"
#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "TestSupport/WaitUntil.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "PLINTHE_SEARCH_TEST_CHILD";

// Started again as a child with the variable set ("index|folder"), this program indexes the folder
// into the index before any test runs, and ends.
const bool s_ranAsChild = [] {
    const char* request = std::getenv(kChildVariable);
    if (!request)
        return false;
    const std::string text = request;
    const std::size_t bar = text.find('|');
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(text.substr(0, bar));
    engine->updateIndex(engine->addDirectory(text.substr(bar + 1).c_str()), false);
    std::_Exit(0);
}();

constexpr const char* kRepairChildVariable = "PLINTHE_SEARCH_TEST_REPAIR_CHILD";

std::int32_t named(const loop::CSearchEngineRef& engine, const std::string& name)
{
    loop::OrganizedSearchResults results;
    return engine->search({}, {}, zeltrix::CSTR(name), 0, results);
}

// A program on the index, as a window uses it: it asks what the windows ask every 50 ms until the
// index, damaged by another program, is made anew and read again, and then adds a folder of its
// own. Answers what went wrong; empty when nothing did.
std::string askUntilRepaired(const fs::path& index, const fs::path& control, const std::string& number)
{
    // The window between judging the damaged file and moving it aside, made wide on purpose:
    // every program meets the damage while the first is in it.
    loop::CSearchIndex::setTestPauses({ [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }, {} });
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
    // The loops of the folder read first: the other programs' own loops are named otherwise.
    const std::int32_t before = named(engine, "loop");
    testsupport::writeTextFile(control / ("ready-" + number), "");
    const auto& opened = engine->getIndex();
    bool repaired = false;
    for (const auto end = std::chrono::steady_clock::now() + testsupport::kPatience;
         !repaired && std::chrono::steady_clock::now() < end;) {
        std::vector<loop::SearchKeyInfo> keywords;
        engine->generateKeywordList(keywords);
        loop::OrganizedSearchResults results;
        engine->search({ loop::SearchKey("Funk") }, {}, nullptr, 0, results);
        (void)opened->changeCount();
        const loop::CSearchIndex::RepairState repair = opened->repairState();
        repaired = repair.ended > 0 && !repair.underWay && named(engine, "loop") == before;
        if (opened->notice().find("could not be made anew") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string notice = opened->notice();
    if (!repaired)
        return "the index was not made anew and read again: " + notice;
    if (notice.find("made the loop index anew") == std::string::npos
        && notice.find("has been made anew") == std::string::npos)
        return "the notice does not say what was done: " + notice;
    if (engine->indexFileCount() < 3 || engine->getIndexFile(1)->getEnabled()
        || engine->getIndexFile(2)->getState() != loop::CIndexFile::kNotIndexed)
        return "the folders are not as the user left them";
    // What it does next goes into the index every program has open.
    engine->updateIndex(engine->addDirectory((control / ("Extra" + number)).c_str()), false);
    if (named(engine, "extra" + number + ".aif") != 1)
        return "the program's own folder is not searched";
    return {};
}

// Started again as a child with the variable set ("index|control folder|number"), this program
// runs askUntilRepaired and writes what it answers to "result-<number>" in the control folder.
const bool s_ranAsRepairChild = [] {
    const char* request = std::getenv(kRepairChildVariable);
    if (!request)
        return false;
    const std::string text = request;
    const std::size_t first = text.find('|'), second = text.find('|', first + 1);
    const fs::path control = text.substr(first + 1, second - first - 1);
    const std::string number = text.substr(second + 1);
    std::string failure;
    try {
        failure = askUntilRepaired(text.substr(0, first), control, number);
    } catch (const std::exception& error) {
        failure = std::string("a question failed: ") + error.what();
    }
    testsupport::writeTextFile(control / ("result-" + number), failure.empty() ? "ok" : failure);
    std::_Exit(0);
}();

// Starts this program again with the variable set, as a process of its own.
pid_t startChild(const char* variable, const std::string& value)
{
    const std::string request = std::string(variable) + "=" + value;
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(const_cast<char*>(request.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = { program, nullptr };
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    return child;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class SearchIndexRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(indexPath.parent_path());
        searchtest::LoopTags tags;
        tags.genre = "Funk";
        searchtest::writeLoop(loops / "loop0.aif", tags);
    }

    std::int64_t query(const std::string& sql)
    {
        sqlite3* database = nullptr;
        sqlite3_open_v2(indexPath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(database, 10000);
        sqlite3_stmt* statement = nullptr;
        std::int64_t value = -1;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(database);
        return value;
    }

    std::vector<fs::path> setAside()
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(indexPath.parent_path()))
            if (entry.path().filename().string().starts_with("loop-index.sqlite.damaged-")
                && !entry.path().string().ends_with("-wal") && !entry.path().string().ends_with("-shm"))
                found.push_back(entry.path());
        return found;
    }

    // Copies of the first loop in the loops folder, up to count loops.
    void fillLoops(int count)
    {
        for (int i = 1; i < count; ++i)
            fs::copy_file(loops / "loop0.aif", loops / ("loop" + std::to_string(i) + ".aif"));
    }

    // An index of the folders as a user leaves them: the loops folder read, the folder off read
    // and out of searches, the folder unread added and never read (each with a loop of its own).
    void indexFoldersAsLeft()
    {
        for (const fs::path& file : { off / "off.aif", unread / "unread.aif" }) {
            fs::create_directories(file.parent_path());
            fs::copy_file(loops / "loop0.aif", file);
        }
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        const loop::CIndexFileRef left = engine->addDirectory(off.c_str());
        engine->updateIndex(left, false);
        left->setEnabled(false);
        engine->addDirectory(unread.c_str());
    }

    std::int32_t funk(const loop::CSearchEngineRef& engine)
    {
        loop::OrganizedSearchResults results;
        return engine->search({ loop::SearchKey("Funk") }, {}, nullptr, 0, results);
    }

    testsupport::TemporaryDirectory temp;
    fs::path loops = temp / "Loops";
    fs::path indexPath = temp / "index" / "loop-index.sqlite";
    fs::path off = temp / "Off", unread = temp / "Unread";
};

TEST_F(SearchIndexRecoveryTest, AFileThatIsNoIndexOfOursIsMovedAsideAndReplaced)
{
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        { "text", [&] { std::ofstream(indexPath) << "these are not the pages of a database"; } },
        { "another program's database",
            [&] {
                sqlite3* database = nullptr;
                sqlite3_open(indexPath.c_str(), &database);
                sqlite3_exec(
                    database, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')", nullptr, nullptr, nullptr);
                sqlite3_close(database);
            } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        for (const fs::path& old : setAside())
            fs::remove(old);
        fs::remove(indexPath);
        test.make();
        const auto original = fs::file_size(indexPath);
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        EXPECT_EQ(engine->indexFileCount(), 0);
        EXPECT_NE(engine->getIndex()->notice().find("Add your loop folders again"), std::string::npos)
            << "the lost list of folders is told, with what to do: " << engine->getIndex()->notice();
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        EXPECT_EQ(funk(engine), 1);
        const auto aside = setAside();
        ASSERT_EQ(aside.size(), 1u) << "the file is kept for its owner";
        EXPECT_EQ(fs::file_size(aside[0]), original);
    }
}

// A damaged index met at start is made anew with its folders as the user left them: one out of
// searches stays out, one never read stays unread; the others are read again. The notice says
// what was done, and that the folders are being read until they are.
TEST_F(SearchIndexRecoveryTest, ADamagedIndexIsRebuiltFromTheFoldersItStillNamesAsTheUserLeftThem)
{
    fillLoops(30);
    indexFoldersAsLeft();
    searchtest::damageFileRecords(indexPath);

    searchtest::HeldReading held;
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    const auto aside = setAside();
    ASSERT_EQ(aside.size(), 1u);
    ASSERT_EQ(engine->indexFileCount(), 3);
    const loop::CIndexFileRef folders[] = { engine->getIndexFile(0), engine->getIndexFile(1), engine->getIndexFile(2) };
    EXPECT_STREQ(folders[0]->getRootDirectory(), loops.c_str());
    EXPECT_STREQ(folders[1]->getRootDirectory(), off.c_str());
    EXPECT_STREQ(folders[2]->getRootDirectory(), unread.c_str());
    EXPECT_FALSE(folders[1]->getEnabled()) << "a folder left out of searches stays out";
    EXPECT_TRUE(folders[2]->getEnabled());
    EXPECT_EQ(folders[2]->getState(), loop::CIndexFile::kNotIndexed) << "a folder never read stays unread";

    ASSERT_TRUE(held.waitUntilHeld());
    std::string notice = engine->getIndex()->notice();
    EXPECT_NE(notice.find("has been made anew; the damaged file was kept as " + aside[0].string()), std::string::npos)
        << notice;
    EXPECT_NE(notice.find("Its folders are being read again"), std::string::npos) << notice;
    EXPECT_TRUE(engine->getIndex()->repairState().underWay);
    held.release();
    engine->synchronizeWithFileChanges(); // the folders are read again in the background
    notice = engine->getIndex()->notice();
    EXPECT_NE(notice.find("has been made anew"), std::string::npos) << "said for the session: " << notice;
    EXPECT_EQ(notice.find("being read"), std::string::npos) << notice;
    const loop::CSearchIndex::RepairState repair = engine->getIndex()->repairState();
    EXPECT_FALSE(repair.underWay);
    EXPECT_EQ(repair.ended, 1);

    EXPECT_EQ(funk(engine), 30);
    loop::OrganizedSearchResults results;
    EXPECT_EQ(engine->search({}, {}, zeltrix::CSTR("off"), 0, results), 0);
    EXPECT_EQ(folders[0]->getState(), loop::CIndexFile::kIndexed);
    EXPECT_EQ(folders[1]->getState(), loop::CIndexFile::kIndexed);
    EXPECT_EQ(folders[1]->getFileCount(), 1) << "read again, and still out of searches";
    EXPECT_EQ(folders[2]->getState(), loop::CIndexFile::kNotIndexed);
    EXPECT_EQ(folders[2]->getFileCount(), 0);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(SearchIndexRecoveryTest, AnIndexWhoseTablesAreNotTheOnesItWroteIsMovedAsideAndMadeAnew)
{
    struct Case {
        const char* what;
        const char* sql;
        bool foldersKept; // its list of folders can still be read
    };
    const Case cases[] = {
        { "a dropped column", "ALTER TABLE keywords DROP COLUMN parent", true },
        { "a dropped table", "DROP TABLE file_keywords", true },
        { "a dropped index", "DROP INDEX files_root", true },
        { "a column of another type", "ALTER TABLE files DROP COLUMN flags; ALTER TABLE files ADD COLUMN flags TEXT",
            true },
        { "a table of another program", "CREATE TABLE notes(text)", true },
        { "another schema version", "PRAGMA user_version = 7", true },
        { "a foreign schema under our name",
            "DROP TABLE file_names; DROP TABLE file_keywords; DROP TABLE keywords; DROP TABLE files; DROP TABLE roots; "
            "CREATE TABLE roots(name TEXT); CREATE TABLE keywords(k, v)",
            false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        fs::remove_all(indexPath.parent_path());
        fs::create_directories(indexPath.parent_path());
        {
            loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
            engine->updateIndex(engine->addDirectory(loops.c_str()), false);
            ASSERT_EQ(funk(engine), 1);
        }
        searchtest::changeIndex(indexPath, test.sql);

        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        EXPECT_EQ(setAside().size(), 1u) << "the file is kept for its owner";
        std::vector<loop::SearchKeyInfo> keywords;
        EXPECT_NO_THROW(engine->generateKeywordList(keywords));
        const std::string notice = engine->getIndex()->notice();
        if (test.foldersKept) {
            ASSERT_EQ(engine->indexFileCount(), 1);
            EXPECT_NE(notice.find("has been made anew"), std::string::npos) << notice;
            EXPECT_EQ(notice.find("Add your loop folders"), std::string::npos) << notice;
            engine->synchronizeWithFileChanges();
        } else {
            EXPECT_EQ(engine->indexFileCount(), 0);
            EXPECT_NE(notice.find("Add your loop folders again"), std::string::npos) << notice;
            engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        }
        EXPECT_EQ(funk(engine), 1);
        EXPECT_NO_THROW(engine->generateKeywordList(keywords));
        EXPECT_FALSE(keywords.empty());
        EXPECT_EQ(setAside().size(), 1u) << "made anew once";
    }
}

// Another process changes the tables under an open index: no question fails, the damage is told
// once, and the index is made anew, once, with the folders the session knows, which are then read
// again; what the session holds of them stays valid.
TEST_F(SearchIndexRecoveryTest, DamageMetWhileTheIndexIsOpenMakesItAnewOnceWithTheFoldersOfTheSession)
{
    fillLoops(10);
    indexFoldersAsLeft();
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    engine->synchronizeWithFileChanges(); // the runs that look at its folders on opening are done
    ASSERT_EQ(engine->indexFileCount(), 3);
    const loop::CIndexFileRef folder = engine->getIndexFile(0), off = engine->getIndexFile(1),
                              later = engine->getIndexFile(2);
    ASSERT_EQ(funk(engine), 10);

    searchtest::HeldReading held;
    testing::internal::CaptureStderr();
    searchtest::changeIndex(indexPath, "ALTER TABLE keywords DROP COLUMN parent");
    // The question that meets the damage answers nothing; those after it answer nothing or, once the
    // index is made anew and read again, what it holds.
    std::vector<loop::SearchKeyInfo> keywords;
    EXPECT_NO_THROW(engine->generateKeywordList(keywords));
    EXPECT_TRUE(keywords.empty());
    for (int time = 0; time < 3; ++time) {
        EXPECT_NO_THROW(engine->generateKeywordList(keywords));
        EXPECT_NO_THROW(funk(engine));
    }
    // Made anew, the index says so, and that its folders are being read, for as long as they are.
    ASSERT_TRUE(held.waitUntilHeld());
    std::string notice = engine->getIndex()->notice();
    EXPECT_NE(notice.find("has been made anew"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Its folders are being read again"), std::string::npos) << notice;
    EXPECT_TRUE(engine->getIndex()->repairState().underWay);
    held.release();
    // The folders' runs the index queued when it was made anew end before the wait.
    engine->synchronizeWithFileChanges();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        occurrences(told, "is damaged (Cannot prepare a statement of the loop index: no such column: k.parent)"), 1u)
        << told;
    EXPECT_EQ(occurrences(told, "was moved aside"), 1u) << told;
    EXPECT_EQ(setAside().size(), 1u) << "made anew once";
    notice = engine->getIndex()->notice();
    EXPECT_NE(notice.find("has been made anew"), std::string::npos) << "said for the session: " << notice;
    EXPECT_EQ(notice.find("being read"), std::string::npos) << notice;
    EXPECT_EQ(engine->getIndex()->repairState().ended, 1);
    EXPECT_EQ(funk(engine), 10);
    EXPECT_NO_THROW(engine->generateKeywordList(keywords));
    EXPECT_FALSE(keywords.empty());
    ASSERT_EQ(engine->indexFileCount(), 3);
    EXPECT_EQ(engine->getIndexFile(0), folder) << "the session's folder is the same";
    EXPECT_EQ(folder->getState(), loop::CIndexFile::kIndexed);
    EXPECT_EQ(engine->getIndexFile(1), off);
    EXPECT_FALSE(off->getEnabled()) << "a folder left out of searches stays out";
    EXPECT_EQ(later->getState(), loop::CIndexFile::kNotIndexed) << "a folder never read stays unread";
    EXPECT_EQ(later->getFileCount(), 0);
    EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('keywords') WHERE name = 'parent'"), 1);
}

TEST_F(SearchIndexRecoveryTest, KillingAProcessWhileItIndexesLosesNothingItStored)
{
    constexpr int kFiles = 3000;
    fillLoops(kFiles);
    {
        // Made first, so that the polling below finds the tables.
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    }
    const pid_t child = startChild(kChildVariable, indexPath.string() + "|" + loops.string());
    ASSERT_GT(child, 0);

    std::int64_t stored = 0;
    const bool someStored
        = testsupport::waitUntil([&] { return (stored = query("SELECT count(*) FROM files")) >= 300; });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(someStored);

    EXPECT_EQ(query("SELECT count(*) FROM pragma_quick_check WHERE quick_check <> 'ok'"), 0);
    EXPECT_GE(query("SELECT count(*) FROM files"), stored);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(query("SELECT state FROM roots"), loop::CIndexFile::kStarted) << "the run was cut off";
    }
    // Opened again, the index finishes the folder by itself and keeps what it had.
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    ASSERT_EQ(engine->indexFileCount(), 1);
    EXPECT_GE(funk(engine), stored);
    engine->synchronizeWithFileChanges();
    EXPECT_EQ(funk(engine), kFiles);
    EXPECT_EQ(engine->getIndexFile(0)->getState(), loop::CIndexFile::kIndexed);
}

// Programs that meet the same damage at once move the index aside once and make it anew once;
// each goes on with the new index, with the folders as the user left them.
TEST_F(SearchIndexRecoveryTest, ProgramsMeetingTheSameDamageMoveTheIndexAsideOnceAndAllGoOnWithTheNewOne)
{
    fillLoops(40);
    const fs::path control = temp / "control";
    for (const int programs : { 2, 3 }) {
        SCOPED_TRACE(std::to_string(programs) + " programs");
        for (const fs::path& made : { indexPath.parent_path(), control, off, unread })
            fs::remove_all(made);
        fs::create_directories(indexPath.parent_path());
        for (int program = 1; program <= programs; ++program) {
            fs::create_directories(control / ("Extra" + std::to_string(program)));
            fs::copy_file(loops / "loop0.aif",
                control / ("Extra" + std::to_string(program)) / ("extra" + std::to_string(program) + ".aif"));
        }
        indexFoldersAsLeft();
        std::vector<pid_t> children;
        for (int program = 1; program <= programs; ++program) {
            children.push_back(startChild(
                kRepairChildVariable, indexPath.string() + "|" + control.string() + "|" + std::to_string(program)));
            ASSERT_GT(children.back(), 0);
        }
        EXPECT_TRUE(testsupport::waitUntil([&] {
            for (int program = 1; program <= programs; ++program)
                if (!fs::exists(control / ("ready-" + std::to_string(program))))
                    return false;
            return true;
        }));
        // A third program damages the index under them.
        searchtest::changeIndex(indexPath, "ALTER TABLE keywords DROP COLUMN parent");
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        for (int program = 1; program <= programs; ++program)
            EXPECT_EQ(readFile(control / ("result-" + std::to_string(program))), "ok") << "program " << program;
        EXPECT_EQ(setAside().size(), 1u) << "moved aside once";

        // Every program's own folder is in the index at the name, none in a copy nobody opens.
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        ASSERT_EQ(engine->indexFileCount(), 3 + programs);
        EXPECT_FALSE(engine->getIndexFile(1)->getEnabled());
        EXPECT_EQ(engine->getIndexFile(2)->getState(), loop::CIndexFile::kNotIndexed);
        EXPECT_EQ(funk(engine), 40 + programs);
    }
}

// A folder taken out of searches, or removed, while the index is damaged stays so in the index
// another program made anew meanwhile, which this one opens as it is.
TEST_F(SearchIndexRecoveryTest, ChoicesMadeWhileTheIndexIsDamagedHoldInTheIndexAnotherProgramMadeAnew)
{
    fillLoops(300);
    const fs::path a = temp / "A", b = temp / "B";
    for (const fs::path& file : { a / "a.aif", b / "b.aif" }) {
        fs::create_directories(file.parent_path());
        fs::copy_file(loops / "loop0.aif", file);
    }
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    const loop::CIndexFileRef folder = engine->addDirectory(loops.c_str());
    engine->updateIndex(folder, false);
    const loop::CIndexFileRef left = engine->addDirectory(a.c_str());
    engine->updateIndex(left, false);
    const loop::CIndexFileRef gone = engine->addDirectory(b.c_str());
    engine->updateIndex(gone, false);
    ASSERT_EQ(funk(engine), 302);
    // The index as another program makes it anew: its folders as they are now.
    const fs::path made = temp / "made.sqlite";
    searchtest::changeIndex(indexPath, "VACUUM INTO '" + made.string() + "'");

    // The worker is kept busy, so that the damage is met before the index is made anew.
    searchtest::HeldReading held;
    for (int i = 0; i < 300; ++i)
        testsupport::markModifiedLater(loops / ("loop" + std::to_string(i) + ".aif"));
    engine->updateIndex(folder, true);
    ASSERT_TRUE(held.waitUntilHeld());
    searchtest::changeIndex(indexPath, "ALTER TABLE keywords DROP COLUMN parent");
    std::vector<loop::SearchKeyInfo> keywords;
    engine->generateKeywordList(keywords);
    ASSERT_TRUE(engine->getIndex()->repairState().underWay);
    left->setEnabled(false);
    engine->removeIndexFile(gone);
    // Another program moves the damaged file aside and puts the index it made in its place.
    for (const char* suffix : { "", "-wal", "-shm" })
        if (fs::exists(indexPath.string() + suffix))
            fs::rename(indexPath.string() + suffix, temp / (std::string("theirs-aside") + suffix));
    fs::copy_file(made, indexPath);
    held.release();
    engine->synchronizeWithFileChanges();
    engine->synchronizeWithFileChanges();

    EXPECT_TRUE(setAside().empty()) << "the index another program made is not moved aside";
    ASSERT_EQ(engine->indexFileCount(), 2);
    EXPECT_EQ(engine->getIndexFile(0), folder);
    EXPECT_EQ(engine->getIndexFile(1), left);
    EXPECT_FALSE(left->getEnabled());
    EXPECT_EQ(funk(engine), 300);
    EXPECT_EQ(query("SELECT count(*) FROM files WHERE path LIKE '" + b.string() + "/%'"), 0)
        << "the removed folder's records are gone";
    EXPECT_NE(engine->getIndex()->notice().find("Another program made the loop index anew"), std::string::npos)
        << engine->getIndex()->notice();
}

// A folder that moves away while it is read is not taken as read, and loses none of its records
// it had; it is read to its end once it is back under its name.
TEST_F(SearchIndexRecoveryTest, AFolderThatMovesAwayWhileItIsReadIsReadAgainOnceItIsBack)
{
    constexpr int kFiles = 600; // more than one batch
    fillLoops(kFiles);
    const fs::path away = temp / "Away";
    struct Case {
        const char* what;
        bool readBefore; // read once, then changed, so that all is read again
    };
    for (const Case& test : { Case { "its first reading", false }, Case { "a reading again", true } }) {
        SCOPED_TRACE(test.what);
        fs::remove_all(indexPath.parent_path());
        fs::create_directories(indexPath.parent_path());
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        const loop::CIndexFileRef folder = engine->addDirectory(loops.c_str());
        if (test.readBefore) {
            engine->updateIndex(folder, false);
            for (int i = 0; i < kFiles; ++i)
                testsupport::markModifiedLater(loops / ("loop" + std::to_string(i) + ".aif"));
        }
        // The folder is renamed once its first batch is read.
        bool moved = false;
        loop::CSearchIndex::setTestPauses({ {}, [&] {
                                               if (!std::exchange(moved, true))
                                                   fs::rename(loops, away);
                                           } });
        engine->updateIndex(folder, false);
        loop::CSearchIndex::setTestPauses({});
        ASSERT_TRUE(moved);
        EXPECT_EQ(folder->getState(), loop::CIndexFile::kPartiallyIndexed);
        if (test.readBefore)
            EXPECT_EQ(funk(engine), kFiles) << "what could not be read for the move stays";
        else
            EXPECT_LT(funk(engine), kFiles);
        EXPECT_NE(engine->getIndex()->notice().find("The folder " + loops.string() + " went away while it was read"),
            std::string::npos)
            << engine->getIndex()->notice();

        fs::rename(away, loops);
        EXPECT_TRUE(testsupport::waitUntil([&] { return folder->getState() == loop::CIndexFile::kIndexed; }));
        engine->synchronizeWithFileChanges();
        EXPECT_EQ(funk(engine), kFiles);
        EXPECT_EQ(folder->getFileCount(), kFiles);
        EXPECT_EQ(engine->getIndex()->notice(), "");
    }
}

// A text index that lost its entries finds no name, where the names are there: it is damage, met
// at start or by a search, and the index is made anew.
TEST_F(SearchIndexRecoveryTest, ATextIndexThatFindsNoNameThatIsThereIsDamage)
{
    constexpr int kFiles = 600; // a text index of more than one page
    fillLoops(kFiles);
    auto named = [](const loop::CSearchEngineRef& engine, const char* name) {
        loop::OrganizedSearchResults results;
        return engine->search({}, {}, zeltrix::CSTR(name), 0, results);
    };
    for (const bool whileOpen : { false, true }) {
        SCOPED_TRACE(whileOpen ? "met by a search" : "met at start");
        fs::remove_all(indexPath.parent_path());
        fs::create_directories(indexPath.parent_path());
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        ASSERT_EQ(named(engine, "loop5"), 111); // loop5, loop50 to loop59, loop500 to loop599
        if (!whileOpen)
            engine = nullptr;
        searchtest::changeIndex(indexPath, "DELETE FROM file_names_idx");
        if (whileOpen) {
            // A search by the whole name of a file the text index lost answers nothing, and meets the damage.
            bool met = false;
            for (int i = 0; i < kFiles && !met; ++i)
                met = named(engine, ("loop" + std::to_string(i) + ".aif").c_str()) == 0;
            ASSERT_TRUE(met) << "the text index lost no name";
            EXPECT_TRUE(engine->getIndex()->repairState().underWay);
        } else
            engine = loop::CSearchEngine::New(indexPath);
        engine->synchronizeWithFileChanges();
        engine->synchronizeWithFileChanges();
        EXPECT_EQ(setAside().size(), 1u);
        EXPECT_NE(engine->getIndex()->notice().find("has been made anew"), std::string::npos)
            << engine->getIndex()->notice();
        EXPECT_EQ(named(engine, "loop5"), 111);
        EXPECT_EQ(funk(engine), kFiles);
    }
}

// A full disk while a folder is read is told, and the folder is left as not read to its end;
// once there is room, reading it again stores it all.
TEST_F(SearchIndexRecoveryTest, AFullDiskWhileAFolderIsReadIsToldAndTheFolderIsNotTakenAsRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small disk needs the super-user";
    const fs::path small = temp / "small";
    fs::create_directories(small);
    if (::mount("tessaryn-test", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no small disk can be mounted here: " << std::strerror(errno);
    const foundation::ScopeExit unmount([&] { ::umount2(small.c_str(), MNT_DETACH); });
    constexpr int kFiles = 3000;
    // Long names fill the index fast.
    const std::string stem(120, 'x');
    for (int i = 1; i < kFiles; ++i)
        fs::copy_file(loops / "loop0.aif", loops / (stem + std::to_string(i) + ".aif"));
    const fs::path index = small / "index" / "loop-index.sqlite";
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
    const loop::CIndexFileRef folder = engine->addDirectory(loops.c_str());
    engine->updateIndex(folder, false);
    EXPECT_EQ(folder->getState(), loop::CIndexFile::kPartiallyIndexed);
    const std::int32_t stored = funk(engine);
    EXPECT_GT(stored, 0) << "what was stored stays searchable";
    EXPECT_LT(stored, kFiles);
    const std::string notice = engine->getIndex()->notice();
    EXPECT_NE(notice.find("The loops of " + loops.string()
                  + " could not all be stored: the disk that holds the "
                    "loop index "
                  + index.string() + " is full"),
        std::string::npos)
        << notice;
    EXPECT_NE(notice.find("Index Now"), std::string::npos) << notice;

    ASSERT_EQ(::mount("tessaryn-test", small.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0) << std::strerror(errno);
    engine->updateIndex(folder, false);
    EXPECT_EQ(folder->getState(), loop::CIndexFile::kIndexed);
    EXPECT_EQ(funk(engine), kFiles);
    EXPECT_EQ(engine->getIndex()->notice(), "");
}

} // namespace
