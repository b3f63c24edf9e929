// Where the loop index lives when its own folder cannot be written: an intact index of the
// account's there is searched as it stands, otherwise the session keeps a private one in the
// account's runtime folder, and nothing another account made, or could change, is ever opened,
// at the default place or any other. The cases run in a child process under an account without
// rights over the test's folders, so they need the super-user.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <sqlite3.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/CSearchIndex.h"
#include "Plinthe/Tests/SearchTestSupport.h"
#include "TestSupport/TemporaryDirectory.h"
#include "Zeltrix/CException.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534; // the account the index is opened for
constexpr uid_t kOther = 65533; // another local account

// Runs the check in a child process as the account (by default kUser), after the preparation the
// child makes as the super-user; answers what it found wrong (empty when nothing).
std::string asUser(const std::function<std::string()>& check, uid_t account = kUser, gid_t group = kUser,
    const std::function<std::string()>& prepare = {})
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string failure = prepare ? prepare() : std::string();
        if (!failure.empty()) {
        } else if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(account) != 0)
            failure = "cannot become the test account";
        else {
            try {
                failure = check();
            } catch (const std::exception& error) {
                failure = std::string("unexpected exception: ") + error.what();
            }
        }
        [[maybe_unused]] const auto written = ::write(channel[1], failure.data(), failure.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string failure;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        failure.append(buffer, std::size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the child ended abnormally";
    return failure;
}

std::int32_t funk(const loop::CSearchEngineRef& engine, std::vector<std::string>* paths = nullptr)
{
    loop::OrganizedSearchResults results;
    const std::int32_t found = engine->search({ loop::SearchKey("Funk") }, {}, nullptr, 0, results);
    if (paths)
        for (const auto& entry : results.results)
            paths->push_back(entry.second.getPath());
    return found;
}

// Adds a folder and a loop file of it, with the keyword Funk, to the index, as another account
// that may write the index's files would with SQLite's own tools; answers what failed.
std::string plantFolder(const fs::path& index, const fs::path& theirs)
{
    sqlite3* database = nullptr;
    std::string failure;
    if (sqlite3_open_v2(index.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        failure = "the index cannot be opened";
    const std::string plant = "INSERT INTO roots(id, path, position, state) VALUES(99, '" + theirs.string()
        + "', 9, 1); INSERT INTO files(root, path, name, modified, size, inode, tempo, root_note, beats, ts_top, "
          "ts_bottom, scale, flags) VALUES(99, '"
        + (theirs / "planted.aif").string()
        + "', 'planted.aif', 0, 0, 0, 120, 0, 8, 4, 4, 2, 0); INSERT INTO file_keywords SELECT id, "
          "last_insert_rowid() FROM keywords WHERE name = CAST('Funk' AS BLOB)";
    if (failure.empty() && sqlite3_exec(database, plant.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        failure = std::string("nothing could be planted: ") + sqlite3_errmsg(database);
    sqlite3_close(database);
    return failure;
}

class SearchIndexPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "switching accounts needs the super-user";
        searchtest::LoopTags tags;
        tags.genre = "Funk";
        searchtest::writeLoop(loops / "loop0.aif", tags);
        fs::create_directories(indexFolder);
        fs::create_directories(runtime);
        // The test account reads everything here but writes only its runtime folder.
        for (const fs::path& folder : { temp.path(), loops, indexFolder })
            fs::permissions(folder, fs::perms(0755));
        fs::permissions(runtime, fs::perms(0700));
        EXPECT_EQ(::chown(runtime.c_str(), kUser, kUser), 0);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    testsupport::TemporaryDirectory temp;
    fs::path loops = temp / "Loops";
    fs::path indexFolder = temp / "index";
    fs::path indexPath = indexFolder / "loop-index.sqlite";
    fs::path runtime = temp / "runtime";
    fs::path privateIndex = runtime / "tessaryn" / "loop-index.sqlite";
};

TEST_F(SearchIndexPlaceTest, AnIntactIndexInAFolderThatCannotBeWrittenIsSearchedAsItStands)
{
    {
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        ASSERT_EQ(funk(engine), 1);
    }
    // The account's own index, in a folder of the system's that it cannot write.
    fs::permissions(indexFolder, fs::perms(0755));
    for (const char* suffix : { "", "-wal", "-shm" }) {
        if (const std::string file = indexPath.string() + suffix; fs::exists(file)) {
            EXPECT_EQ(::chown(file.c_str(), kUser, kUser), 0);
        }
    }
    const auto before = fs::last_write_time(indexPath);
    const auto size = fs::file_size(indexPath);
    // Opened the second time as well: the first leaves nothing behind that the second trips on.
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        EXPECT_EQ(asUser([&]() -> std::string {
            loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
            const auto& index = engine->getIndex();
            if (!index->isReadOnly() || index->path() != indexPath)
                return "not opened in its place for searching only";
            if (index->notice().find("paused") == std::string::npos)
                return "no word of the pause: " + index->notice();
            if (funk(engine) != 1 || engine->indexFileCount() != 1)
                return "the index is not searched";
            engine->updateIndex(engine->getIndexFile(0), false); // does nothing, and returns
            engine->synchronizeWithFileChanges();
            if (!engine->backgroundIndexCompleted())
                return "a run waits that never comes";
            try {
                engine->addDirectory(loops.c_str());
                return "a folder was added";
            } catch (const zeltrix::CException& error) {
                if (std::string(error.what()).find(indexPath.string()) == std::string::npos)
                    return std::string("the refusal does not name the index: ") + error.what();
            }
            if (fs::exists(privateIndex))
                return "a private index was made";
            return {};
        }),
            "");
    }
    EXPECT_EQ(fs::last_write_time(indexPath), before);
    EXPECT_EQ(fs::file_size(indexPath), size);
}

TEST_F(SearchIndexPlaceTest, WithoutAnIndexTheSessionKeepsAPrivateOneAndOpensNothingOfAnotherAccount)
{
    // Another account's index at the name in the shared temporary folder that was once used.
    const fs::path shared = fs::temp_directory_path() / ("tessaryn-loop-index-" + std::to_string(kUser) + ".sqlite");
    const fs::path theirs = temp / "Theirs";
    searchtest::LoopTags tags;
    tags.genre = "Funk";
    searchtest::writeLoop(theirs / "planted.aif", tags);
    fs::remove(shared);
    {
        // Made aside and put there: no index is opened in a folder every account may write.
        const fs::path made = temp / "made" / "loop-index.sqlite";
        {
            loop::CSearchEngineRef engine = loop::CSearchEngine::New(made);
            engine->updateIndex(engine->addDirectory(theirs.c_str()), false);
        }
        fs::copy_file(made, shared);
    }
    ASSERT_EQ(::chown(shared.c_str(), kOther, kOther), 0);

    EXPECT_EQ(asUser([&]() -> std::string {
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
        const auto& index = engine->getIndex();
        if (index->path() != privateIndex || index->isReadOnly())
            return "kept in " + index->path().string();
        if (index->notice().find(privateIndex.string()) == std::string::npos)
            return "the notice does not say where: " + index->notice();
        if (engine->indexFileCount() != 0)
            return "the private index holds another account's folders";
        engine->updateIndex(engine->addDirectory(loops.c_str()), false);
        std::vector<std::string> found;
        if (funk(engine, &found) != 1 || found[0] != (loops / "loop0.aif").string())
            return "the search finds other files than the account's own";
        struct stat folder, file;
        if (::stat(privateIndex.parent_path().c_str(), &folder) != 0 || (folder.st_mode & 0777) != 0700
            || ::stat(privateIndex.c_str(), &file) != 0 || file.st_uid != kUser)
            return "the private index is not the account's alone";
        return {};
    }),
        "");
    fs::remove(shared);
    EXPECT_FALSE(fs::exists(indexPath));

    // A private index or runtime folder planted by another account is refused, and so is none.
    struct Planted {
        const char* what;
        std::function<void()> plant;
        const char* named;
    };
    const Planted planted[] = {
        { "an index of another account",
            [&] {
                fs::remove(privateIndex);
                testsupport::writeTextFile(privateIndex, "");
                EXPECT_EQ(::chown(privateIndex.c_str(), kOther, kOther), 0);
            },
            "loop-index.sqlite" },
        { "a log of another account",
            [&] {
                fs::remove(privateIndex);
                testsupport::writeTextFile(privateIndex.string() + "-wal", "");
                EXPECT_EQ(::chown((privateIndex.string() + "-wal").c_str(), 0, 0), 0);
            },
            "loop-index.sqlite-wal" },
        { "a link in place of the index",
            [&] {
                fs::remove(privateIndex.string() + "-wal");
                fs::create_symlink(shared, privateIndex);
            },
            "loop-index.sqlite" },
        { "a runtime folder of another account",
            [&] {
                fs::remove(privateIndex);
                EXPECT_EQ(::chown(runtime.c_str(), kOther, kOther), 0);
            },
            "runtime" },
        { "a runtime folder others may enter",
            [&] {
                EXPECT_EQ(::chown(runtime.c_str(), kUser, kUser), 0);
                fs::permissions(runtime, fs::perms(0755));
            },
            "runtime" },
        { "no runtime folder", [&] { ::unsetenv("XDG_RUNTIME_DIR"); }, "XDG_RUNTIME_DIR" },
    };
    for (const Planted& test : planted) {
        SCOPED_TRACE(test.what);
        test.plant();
        EXPECT_EQ(asUser([&]() -> std::string {
            try {
                loop::CSearchEngineRef engine = loop::CSearchEngine::New(indexPath);
                return "opened " + engine->getIndex()->path().string();
            } catch (const zeltrix::CException& error) {
                if (std::string(error.what()).find(test.named) == std::string::npos)
                    return std::string("the refusal does not name the cause: ") + error.what();
            }
            return {};
        }),
            "");
    }
}

// A file's owner, size and time of change, and the names in its folder: what opening it must not change.
std::string stateOf(const fs::path& file)
{
    struct stat status;
    if (::lstat(file.c_str(), &status) != 0)
        return "missing";
    std::string state = std::to_string(status.st_uid) + " " + std::to_string(status.st_size) + " "
        + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        state += " " + entry.path().filename().string();
    return state;
}

TEST_F(SearchIndexPlaceTest, AnotherAccountsIndexAtTheDefaultPlaceIsNeitherSearchedNorWritten)
{
    const fs::path data = temp / "data"; // the account's $XDG_DATA_HOME, which it cannot write
    const fs::path shared = temp / "shared"; // a home in a folder every account shares
    const fs::path theirs = temp / "Theirs";
    searchtest::LoopTags tags;
    tags.genre = "Funk";
    searchtest::writeLoop(theirs / "planted.aif", tags);
    // An index made as another account would, with its planted folder read in.
    auto makeTheirs = [&](const fs::path& index) {
        loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
        engine->updateIndex(engine->addDirectory(theirs.c_str()), false);
    };
    auto chownAll = [](const fs::path& top, uid_t owner) {
        EXPECT_EQ(::chown(top.c_str(), owner, owner), 0);
        for (const auto& entry : fs::recursive_directory_iterator(top))
            EXPECT_EQ(::lchown(entry.path().c_str(), owner, owner), 0);
    };
    const fs::path dataIndex = data / "tessaryn" / "loop-index.sqlite";
    const fs::path sharedIndex = shared / ".local" / "share" / "tessaryn" / "loop-index.sqlite";

    struct Row {
        const char* what;
        std::function<void()> plant; // as the super-user
        std::function<void()> environment; // in the account's process
        fs::path foreign; // what the account must leave as it is
    };
    auto inData = [&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("HOME", (temp / "nohome").c_str(), 1);
    };
    const Row rows[] = {
        { "an index of another account in a folder the account cannot write",
            [&] {
                makeTheirs(dataIndex);
                chownAll(dataIndex.parent_path(), kOther);
                EXPECT_EQ(::chown(dataIndex.parent_path().c_str(), 0, 0), 0);
                fs::permissions(dataIndex.parent_path(), fs::perms(0755));
            },
            inData, dataIndex },
        { "an index another account made first under a home in a shared sticky folder",
            [&] {
                fs::create_directories(shared);
                fs::permissions(shared, fs::perms(01777));
                makeTheirs(sharedIndex);
                chownAll(shared / ".local", kOther);
                for (fs::path folder = sharedIndex.parent_path(); folder != shared; folder = folder.parent_path())
                    fs::permissions(folder, fs::perms(0777));
                fs::permissions(sharedIndex, fs::perms(0666));
            },
            [&] {
                ::unsetenv("XDG_DATA_HOME");
                ::setenv("HOME", shared.c_str(), 1);
            },
            sharedIndex },
        { "a folder for the index that every account may write into",
            [&] {
                fs::create_directories(dataIndex.parent_path());
                EXPECT_EQ(::chown(dataIndex.parent_path().c_str(), 0, 0), 0);
                fs::permissions(dataIndex.parent_path(), fs::perms(0777));
            },
            inData, dataIndex },
        { "a link at the index's name to another account's index",
            [&] {
                makeTheirs(temp / "elsewhere" / "loop-index.sqlite");
                chownAll(temp / "elsewhere", kOther);
                fs::create_directories(dataIndex.parent_path());
                fs::permissions(dataIndex.parent_path(), fs::perms(0777));
                fs::create_symlink(temp / "elsewhere" / "loop-index.sqlite", dataIndex);
                fs::permissions(dataIndex.parent_path(), fs::perms(0755));
            },
            inData, temp / "elsewhere" / "loop-index.sqlite" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const fs::path& made : { data, shared, temp / "elsewhere", privateIndex.parent_path() })
            fs::remove_all(made);
        fs::create_directories(data);
        fs::permissions(data, fs::perms(0755));
        row.plant();
        const std::string before = stateOf(row.foreign);
        EXPECT_EQ(asUser([&]() -> std::string {
            row.environment();
            loop::CSearchEngineRef engine = loop::CSearchEngine::New();
            const auto& index = engine->getIndex();
            if (index->path() != privateIndex || index->isReadOnly())
                return "kept in " + index->path().string();
            if (index->notice().find(privateIndex.string()) == std::string::npos)
                return "the notice does not say where: " + index->notice();
            if (engine->indexFileCount() != 0 || funk(engine) != 0)
                return "another account's folders are searched";
            engine->updateIndex(engine->addDirectory(loops.c_str()), false);
            std::vector<std::string> found;
            if (funk(engine, &found) != 1 || found[0] != (loops / "loop0.aif").string())
                return "the search finds other files than the account's own";
            return {};
        }),
            "");
        EXPECT_EQ(stateOf(row.foreign), before) << "the other account's index is left as it was";
    }

    // The account's own folder for the index, left open to others (by an old umask), is not
    // used: another account may have put anything into it. It is left as it was found.
    fs::remove_all(data);
    fs::create_directories(dataIndex.parent_path());
    fs::permissions(data, fs::perms(0755));
    fs::permissions(dataIndex.parent_path(), fs::perms(0777));
    EXPECT_EQ(::chown(dataIndex.parent_path().c_str(), kUser, kUser), 0);
    EXPECT_EQ(asUser([&]() -> std::string {
        inData();
        loop::CSearchEngineRef engine = loop::CSearchEngine::New();
        if (engine->getIndex()->path() != privateIndex)
            return "kept in " + engine->getIndex()->path().string();
        const std::string notice = engine->getIndex()->notice();
        if (notice.find(dataIndex.parent_path().string() + " may be changed by other accounts") == std::string::npos)
            return "the notice does not name the folder: " + notice;
        struct stat folder;
        if (::stat(dataIndex.parent_path().c_str(), &folder) != 0 || (folder.st_mode & 0777) != 0777)
            return "the folder was changed";
        return {};
    }),
        "");
}

// The account's index, its logs and its folder, made now or found open to others (as an old
// umask or another program left them), are the account's alone once opened: another account
// reads nothing of them, not even their names.
TEST_F(SearchIndexPlaceTest, TheIndexItsLogsAndItsFolderAreTheAccountsAloneHoweverTheyWereFound)
{
    const fs::path home = temp / "home";
    const fs::path own = home / "tessaryn";
    const fs::path index = own / "loop-index.sqlite";
    struct Found {
        const char* what;
        fs::perms folder, file; // as found; none: nothing there yet
    };
    const Found rows[] = {
        { "nothing yet", fs::perms::none, fs::perms::none },
        { "a folder and an index every account may read", fs::perms(0755), fs::perms(0644) },
        { "a folder and an index its group may read", fs::perms(0750), fs::perms(0640) },
    };
    for (const Found& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(home);
        fs::create_directories(home);
        if (row.folder != fs::perms::none) {
            // An index with the account's folder in it, as an earlier version left it.
            {
                loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
                engine->updateIndex(engine->addDirectory(loops.c_str()), false);
            }
            fs::permissions(own, row.folder);
            fs::permissions(index, row.file);
        }
        EXPECT_EQ(::chown(home.c_str(), kUser, kUser), 0);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            EXPECT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);

        EXPECT_EQ(asUser([&]() -> std::string {
            loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
            if (engine->getIndex()->path() != index || engine->getIndex()->isReadOnly())
                return "kept in " + engine->getIndex()->path().string();
            engine->updateIndex(engine->addDirectory(loops.c_str()), false);
            if (funk(engine) != 1)
                return "the index is not searched";
            // While it is open, its logs are there too.
            for (const auto& [path, mode] :
                { std::pair(own, 0700), std::pair(index, 0600), std::pair(fs::path(index.string() + "-wal"), 0600),
                    std::pair(fs::path(index.string() + "-shm"), 0600) }) {
                struct stat status;
                if (::stat(path.c_str(), &status) != 0)
                    return path.string() + " is missing";
                if (int(status.st_mode & 0777) != mode)
                    return path.string() + " is open to others";
            }
            return {};
        }),
            "");
        EXPECT_EQ(asUser(
                      [&]() -> std::string {
                          if (const int file = ::open(index.c_str(), O_RDONLY); file >= 0 || errno != EACCES) {
                              ::close(file);
                              return "another account reads the index";
                          }
                          if (::access(own.c_str(), R_OK) == 0 || ::access(own.c_str(), X_OK) == 0)
                              return "another account looks into the index's folder";
                          return {};
                      },
                      kOther, kOther),
            "");
    }
}

// A folder on the way to the index, or the index's own, that its group may write is the
// account's own only where no other account can be in that group: neither named among its
// members nor having it as its primary group. Otherwise the session keeps a private index and
// says why, whatever the other account put into the index before: the folder is judged as found,
// not once it was closed. The accounts are those of a private mount namespace's own account files.
TEST_F(SearchIndexPlaceTest, AGroupWritableFolderIsTrustedOnlyWhereNoOtherAccountCanBeInTheGroup)
{
    constexpr gid_t kGroup = 4242;
    const fs::path home = temp / "home";
    const fs::path index = home / "tessaryn" / "loop-index.sqlite";
    const std::string user
        = "loops:x:" + std::to_string(kUser) + ":" + std::to_string(kGroup) + "::/nonexistent:/bin/sh\n";
    const std::string other = "other:x:" + std::to_string(kOther) + ":";
    struct Accounts {
        const char* what;
        std::string passwd, group;
        bool trusted;
    };
    const Accounts rows[] = {
        { "the account's own group", user, "loops:x:4242:\n", true },
        { "the group another account has as its primary group", user + other + "4242::/nonexistent:/bin/sh\n",
            "loops:x:4242:\n", false },
        { "the group with another member", user + other + "65533::/nonexistent:/bin/sh\n", "loops:x:4242:other\n",
            false },
    };
    const fs::path theirs = temp / "Theirs";
    searchtest::LoopTags tags;
    tags.genre = "Funk";
    searchtest::writeLoop(theirs / "planted.aif", tags);
    // The folder its group may write: the one above the index's, or the index's own.
    const fs::path own = index.parent_path();
    for (const Accounts& row : rows)
        for (const fs::path& open : { home, own }) {
            SCOPED_TRACE(std::string(row.what) + ", " + open.string());
            fs::remove_all(home);
            fs::remove_all(privateIndex.parent_path());
            // The account's index, with the account's folder read in.
            {
                loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
                engine->updateIndex(engine->addDirectory(loops.c_str()), false);
            }
            for (const auto& entry : fs::recursive_directory_iterator(home))
                EXPECT_EQ(::chown(entry.path().c_str(), kUser, kGroup), 0);
            EXPECT_EQ(::chown(home.c_str(), kUser, kGroup), 0);
            fs::permissions(home, fs::perms(open == home ? 0775 : 0755));
            fs::permissions(own, fs::perms(open == own ? 0770 : 0700));
            for (const auto& entry : fs::directory_iterator(own))
                fs::permissions(entry.path(), fs::perms(0660));
            // Another account of the group adds its folder, with a file of its own, to the index.
            if (!row.trusted && open == own) {
                EXPECT_EQ(asUser([&] { return plantFolder(index, theirs); }, kOther, kGroup), "");
            }
            const fs::path passwd = temp / "passwd", group = temp / "group";
            testsupport::writeTextFile(passwd, "root:x:0:0:root:/root:/bin/sh\n" + row.passwd);
            testsupport::writeTextFile(group, "root:x:0:\n" + row.group);
            const auto accounts = [&]() -> std::string {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0
                    || ::mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
                    return std::string("no private mount namespace: ") + std::strerror(errno);
                return {};
            };
            EXPECT_EQ(asUser(
                          [&]() -> std::string {
                              loop::CSearchEngineRef engine = loop::CSearchEngine::New(index);
                              const auto& opened = engine->getIndex();
                              struct stat status;
                              ::stat(open.c_str(), &status);
                              if (row.trusted) {
                                  if (opened->path() != index)
                                      return "kept in " + opened->path().string();
                                  if (open == own && (status.st_mode & 0777) != 0700)
                                      return "the index's folder is still open to its group";
                                  return funk(engine) == 1 ? std::string() : "the index is not searched as it stands";
                              }
                              if (opened->path() != privateIndex)
                                  return "kept in " + opened->path().string();
                              if (opened->notice().find(open.string() + " may be changed by other accounts")
                                  == std::string::npos)
                                  return "the notice does not say why: " + opened->notice();
                              if (engine->indexFileCount() != 0 || funk(engine) != 0)
                                  return "what the other account put there is searched";
                              if ((status.st_mode & 0777) != (open == home ? 0775 : 0770))
                                  return "the folder was changed";
                              return {};
                          },
                          kUser, kGroup, accounts),
                "");
        }
}

} // namespace
