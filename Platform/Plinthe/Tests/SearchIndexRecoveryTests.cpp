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
