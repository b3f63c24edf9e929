// The loop index after damage: a file that is not an index, an index with damaged pages, and a
// process killed while it indexes. None of them may crash a program or lose what was stored.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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

class SearchIndexRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(indexPath.parent_path());
        searchtest::LoopTags tags;
        tags.genre = "Funk";
        searchtest::writeLoop(loops / "loop0.aif", tags);
    }

    std::int64_t query(const char* sql)
    {
        sqlite3* database = nullptr;
        sqlite3_open_v2(indexPath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(database, 10000);
        sqlite3_stmt* statement = nullptr;
        std::int64_t value = -1;
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK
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

    std::int32_t funk(const loop::CSearchEngineRef& engine)
    {
        loop::OrganizedSearchResults results;
        return engine->search({ loop::SearchKey("Funk") }, {}, nullptr, 0, results);
    }

    testsupport::TemporaryDirectory temp;
    fs::path loops = temp / "Loops";
    fs::path indexPath = temp / "index" / "loop-index.sqlite";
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

TEST_F(SearchIndexRecoveryTest, ADamagedIndexIsRebuiltFromTheFoldersItStillNames)
{
    for (int i = 1; i < 30; ++i)
        fs::copy_file(loops / "loop0.aif", loops / ("loop" + std::to_string(i) + ".aif"));
    {
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        ASSERT_EQ(funk(engine), 30);
    }
    searchtest::damageFileRecords(indexPath);

    loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    EXPECT_EQ(setAside().size(), 1u);
    ASSERT_EQ(engine->indexFileCount(), 1);
    EXPECT_EQ(engine->getIndex()->notice(), "") << "the folders it named are read again: nothing for the user to do";
    EXPECT_STREQ(engine->getIndexFile(0)->getRootDirectory(), loops.c_str());
    engine->synchronizeWithFileChanges(); // the folder is read again in the background
    EXPECT_EQ(funk(engine), 30);
    EXPECT_EQ(engine->getIndexFile(0)->getState(), loop::CIndexFile::kIndexed);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// SQL run on the index as another program (or a careless hand) would.
void changeIndex(const fs::path& index, const char* sql)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(index.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(database, 10000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << ": " << sql;
    sqlite3_free(error);
    sqlite3_close(database);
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
        changeIndex(indexPath, test.sql);

        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        EXPECT_EQ(setAside().size(), 1u) << "the file is kept for its owner";
        std::vector<loop::SearchKeyInfo> keywords;
        EXPECT_NO_THROW(engine->generateKeywordList(keywords));
        const std::string notice = engine->getIndex()->notice();
        if (test.foldersKept) {
            ASSERT_EQ(engine->indexFileCount(), 1);
            EXPECT_EQ(notice, "") << "its folders are read again: nothing for the user to do";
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
    for (int i = 1; i < 10; ++i)
        fs::copy_file(loops / "loop0.aif", loops / ("loop" + std::to_string(i) + ".aif"));
    const fs::path silent = temp / "Silent";
    fs::create_directories(silent);
    loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    const loop::CIndexFileRef folder = engine->addDirectory(loops.c_str());
    engine->updateIndex(folder, false);
    const loop::CIndexFileRef off = engine->addDirectory(silent.c_str());
    engine->updateIndex(off, false);
    off->setEnabled(false);
    ASSERT_EQ(funk(engine), 10);

    testing::internal::CaptureStderr();
    changeIndex(indexPath, "ALTER TABLE keywords DROP COLUMN parent");
    // The question that meets the damage answers nothing; those after it answer nothing or, once the
    // index is made anew and read again, what it holds.
    std::vector<loop::SearchKeyInfo> keywords;
    EXPECT_NO_THROW(engine->generateKeywordList(keywords));
    EXPECT_TRUE(keywords.empty());
    for (int time = 0; time < 3; ++time) {
        EXPECT_NO_THROW(engine->generateKeywordList(keywords));
        EXPECT_NO_THROW(funk(engine));
    }
    // The index is made anew before the first wait ends; the folders' runs it queues end before the second.
    engine->synchronizeWithFileChanges();
    engine->synchronizeWithFileChanges();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        occurrences(told, "is damaged (Cannot prepare a statement of the loop index: no such column: k.parent)"), 1u)
        << told;
    EXPECT_EQ(occurrences(told, "was moved aside"), 1u) << told;
    EXPECT_EQ(setAside().size(), 1u) << "made anew once";
    EXPECT_EQ(engine->getIndex()->notice(), "");
    EXPECT_EQ(funk(engine), 10);
    EXPECT_NO_THROW(engine->generateKeywordList(keywords));
    EXPECT_FALSE(keywords.empty());
    ASSERT_EQ(engine->indexFileCount(), 2);
    EXPECT_EQ(engine->getIndexFile(0), folder) << "the session's folder is the same";
    EXPECT_EQ(folder->getState(), loop::CIndexFile::kIndexed);
    EXPECT_EQ(engine->getIndexFile(1), off);
    EXPECT_FALSE(off->getEnabled()) << "a folder left out of searches stays out";
    EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('keywords') WHERE name = 'parent'"), 1);
}

TEST_F(SearchIndexRecoveryTest, KillingAProcessWhileItIndexesLosesNothingItStored)
{
    constexpr int kFiles = 3000;
    for (int i = 1; i < kFiles; ++i)
        fs::copy_file(loops / "loop0.aif", loops / ("loop" + std::to_string(i) + ".aif"));
    {
        // Made first, so that the polling below finds the tables.
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
    }
    const std::string request = std::string(kChildVariable) + "=" + indexPath.string() + "|" + loops.string();
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.push_back(*variable);
    environment.push_back(const_cast<char*>(request.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char* arguments[] = { program, nullptr };
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()), 0);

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

} // namespace
