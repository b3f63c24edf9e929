/*
 * Keeps an SQLite database of loop files, their keywords and their folders, answers searches from
 * it and follows changes on disk. Callers use m_database under m_mutex, while a single worker
 * thread takes jobs from a queue under m_jobMutex and writes the files' rows through a connection
 * of its own. Jobs come from callers, from the file watcher and from the index itself. When an
 * error means a damaged file, or another file stands at the path, the index is marked damaged and
 * finds nothing until a rebuild job has opened it again and queued its folders.
 */
#include "Plinthe/Search/CSearchIndex.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <set>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "Foundation/ScopeGuard.h"
#include "Plinthe/Search/CIndexPlace.h"
#include "Plinthe/Search/CIndexedFileReader.h"
#include "Plinthe/Search/CSQLiteConnection.h"
#include "Plinthe/Search/CSQLiteException.h"
#include "Plinthe/Search/CSearchVocabulary.h"
#include "Plinthe/Search/IndexedFile.h"
#include "Zeltrix/CException.h"

namespace loop {

namespace {

namespace fs = std::filesystem;

// 'TLIX' in the database header: tells our index from any other SQLite file.
constexpr std::int64_t kApplicationID = 0x544C4958;
// Compared with the file's user_version: one of ours with another number is moved aside and made
// anew, its folders carried over. The tables are also compared with kSchema text by text, so a
// change to the SQL without a new number makes every existing index count as unsound rather than
// as another version's.
constexpr std::int64_t kSchemaVersion = 1;

// Files read before their records are written in one transaction, and the longest such a batch
// waits: short write transactions keep other writers (and other processes) waiting little.
constexpr std::size_t kBatchFiles = 256;
constexpr auto kBatchTime = std::chrono::milliseconds(100);

// Bits of files.flags, written by storeFile() and read back by search(): a row with 5 has its
// beats (1) and its search tags (4) derived. They lie in the database, so giving a bit another
// meaning changes what rows already written say.
constexpr std::int64_t kFlagBeatsDerived = 1, kFlagTransientsDerived = 2, kFlagSearchTagsDerived = 4;

// Paths are BLOBs, which compare byte by byte, so a folder's contents can be selected as a range
// (see rangeBelow()) and bytes that are no valid text survive. file_names stores no names of its
// own: the triggers keep it in step, and its 'delete' command must be given the exact old name or
// stale entries stay behind. Deleting a file takes its keyword links along; deleting a root leaves
// its files, which a kPurge job removes.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS roots(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    position INTEGER NOT NULL,
    state INTEGER NOT NULL DEFAULT 0,
    enabled INTEGER NOT NULL DEFAULT 1,
    file_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS files(
    id INTEGER PRIMARY KEY,
    root INTEGER NOT NULL,
    path BLOB NOT NULL UNIQUE,
    name TEXT NOT NULL,
    modified INTEGER NOT NULL,
    size INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    tempo REAL NOT NULL,
    root_note INTEGER NOT NULL,
    beats INTEGER NOT NULL,
    ts_top INTEGER NOT NULL,
    ts_bottom INTEGER NOT NULL,
    scale INTEGER NOT NULL,
    flags INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS files_root ON files(root);
CREATE TABLE IF NOT EXISTS keywords(
    id INTEGER PRIMARY KEY,
    name BLOB NOT NULL UNIQUE,
    category INTEGER NOT NULL,
    parent BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS file_keywords(
    keyword INTEGER NOT NULL,
    file INTEGER NOT NULL,
    PRIMARY KEY(keyword, file)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS file_keywords_file ON file_keywords(file, keyword);
CREATE VIRTUAL TABLE IF NOT EXISTS file_names USING fts5(
    name, content='files', content_rowid='id', tokenize='trigram case_sensitive 0');
CREATE TRIGGER IF NOT EXISTS files_inserted AFTER INSERT ON files BEGIN
    INSERT INTO file_names(rowid, name) VALUES(new.id, new.name);
END;
CREATE TRIGGER IF NOT EXISTS files_deleted AFTER DELETE ON files BEGIN
    INSERT INTO file_names(file_names, rowid, name) VALUES('delete', old.id, old.name);
    DELETE FROM file_keywords WHERE file = old.id;
END;
CREATE TRIGGER IF NOT EXISTS files_renamed AFTER UPDATE OF name ON files BEGIN
    INSERT INTO file_names(file_names, rowid, name) VALUES('delete', old.id, old.name);
    INSERT INTO file_names(rowid, name) VALUES(new.id, new.name);
END;
)SQL";

// search() reads these by position: 1 is the path, 2 the tempo, 5 the flags, 6 to 8 go to
// passesFilters(). A column put anywhere but at the end shifts the numbers used there.
constexpr const char* kFileColumns
    = "f.id, f.path, f.tempo, f.root_note, f.beats, f.flags, f.ts_top, f.ts_bottom, f.scale";

// How often one session makes its index anew after damage met while it runs; a file damaged
// again and again waits for the next start rather than filling its folder with damaged copies.
constexpr int kMostRebuildsPerSession = 3;

// How long a program waits for another that judges, moves aside or makes anew the index.
constexpr auto kLongestLockWait = std::chrono::seconds(30);

// How often the worker looks whether a folder that went away is back.
constexpr auto kAwaitedFolderInterval = std::chrono::milliseconds(500);

// Files of the text index looked up by their own names when the index is judged: a text index
// that has lost its entries finds none of them.
constexpr std::int64_t kTextIndexSamples = 8;

// The tables, indexes, triggers and the text index's own tables of a database, by name, as
// SQLite keeps them (type, table, declaration). SQLite's own statistics and sequences are left
// out: SQLite may add them to any file.
using SchemaEntries = std::map<std::string, std::array<std::string, 3>>;

SchemaEntries schemaOf(sqlite3* database)
{
    SchemaEntries entries;
    // The underscore is escaped because LIKE takes a bare one for any character, which would also
    // skip a name such as "sqliteX". An entry without a declaration gives an empty text, so that
    // it can still be compared.
    CSQLiteStatement rows(database,
        "SELECT name, type, tbl_name, coalesce(sql, '') FROM sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE "
        "'\\'");
    while (rows.step())
        entries[rows.columnBytes(0)] = { rows.columnBytes(1), rows.columnBytes(2), rows.columnBytes(3) };
    return entries;
}

// The schema this version writes, as SQLite records it when it makes the tables.
const SchemaEntries& expectedSchema()
{
    // Made on the first call by running kSchema in memory, so there is no second list to keep in
    // step with it, and a static's initialisation runs once even when several threads arrive
    // together. It also holds the tables that fts5 makes for file_names, so the loss of one of
    // those is noticed too.
    static const SchemaEntries s_schema = [] {
        const std::unique_ptr<CSQLiteConnection> made = CSQLiteConnection::openInMemory();
        made->exec(kSchema);
        return schemaOf(made->handle());
    }();
    return s_schema;
}

// What differs between the file's tables and those this version makes; empty when nothing does.
std::string schemaProblem(sqlite3* database)
{
    // Compares in both directions: what is expected must be there with the same type, table and
    // declaration, and nothing else may be there. An extra trigger, for instance, would run on our
    // own writes, so it counts as a problem even when all expected tables are in order.
    const SchemaEntries found = schemaOf(database);
    for (const auto& [name, entry] : expectedSchema()) {
        const auto held = found.find(name);
        if (held == found.end())
            return "its " + entry[0] + " " + name + " is missing";
        if (held->second != entry)
            return "its " + entry[0] + " " + name + " is not the one this version makes";
    }
    for (const auto& [name, entry] : found)
        if (!expectedSchema().contains(name))
            return "it holds a " + entry[0] + " " + name + " that this version never makes";
    return {};
}

// Counts the bytes that do not continue a UTF-8 sequence (those not of the form 10xxxxxx). "né" is
// 6E C3 A9, of which A9 is passed over, so the answer is 2. Callers compare it with 3, the
// shortest text a trigram index can look up.
std::size_t characterCount(std::string_view text)
{
    return std::size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Checks the structure of the text: the lead byte gives the length of its sequence (E2 gives 3),
// and the bytes after it must have the form 10xxxxxx. Which character results is not looked at. An
// empty text is valid.
bool isValidUTF8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1
            : (lead >> 5) == 0x6               ? 2
            : (lead >> 4) == 0xE               ? 3
            : (lead >> 3) == 0x1E              ? 4
                                               : 0;
        // Length 0 stands for a byte that cannot begin a sequence, such as 80 or FF. The size test
        // keeps the loop below from reading past the end when the last sequence is cut short.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// The text index's query for names holding the text, as one phrase: nothing in it is query syntax.
constexpr const char* kNameMatch = "file_names MATCH '\"' || replace(?1, '\"', '\"\"') || '\"'";

// Why the text index fails the names of the files it should hold; empty when a few files spread
// over the table are each found by their own name.
std::string textIndexProblem(sqlite3* database)
{
    // Over an empty table min() and max() still give one row, holding nulls: an index without
    // files has nothing to look up and so no problem.
    CSQLiteStatement range(database, "SELECT min(id), max(id) FROM files");
    if (!range.step() || range.columnIsNull(0))
        return {};
    const std::int64_t first = range.columnInt(0), last = range.columnInt(1);
    CSQLiteStatement pick(database, "SELECT id, name FROM files WHERE id >= ?1 ORDER BY id LIMIT 1");
    CSQLiteStatement found(database, std::string("SELECT 1 FROM file_names WHERE ") + kNameMatch + " AND rowid = ?2");
    for (std::int64_t sample = 0; sample < kTextIndexSamples; ++sample) {
        // Spreads the samples over the ids: with 1 to 701 the step is 700 / 7 = 100, which gives
        // 1, 101 and so on up to 701, and where an id is free the next one above is taken. With
        // ids less than 7 apart the step is 0 and the first file is looked up each time.
        pick.bind(1, first + (last - first) / (kTextIndexSamples - 1) * sample);
        if (!pick.step()) {
            pick.reset();
            continue;
        }
        const std::int64_t id = pick.columnInt(0);
        const std::string name = pick.columnBytes(1);
        pick.reset();
        if (characterCount(name) < 3)
            continue; // below the text index's reach: such names are matched by their table
        // The rowid ties the match to this file's own entry; without it another loop of the same
        // name would hide that this one's entry is lost.
        found.bindText(1, name).bind(2, id);
        const bool matched = found.step();
        found.reset();
        if (!matched)
            return "its text index does not find the names of its loops";
    }
    return {};
}

// The first thing SQLite's check found, of the lines it may give (the database named first).
std::string firstFinding(const std::string& verdict)
{
    // From "*** in database main ***", "Page 5: x" and "Page 6: y" on three lines, the first is
    // skipped and the answer is "Page 5: x and more". With no further line end is npos, and
    // substr() cuts the huge count it gives to the rest of the text.
    std::size_t start = 0;
    if (verdict.starts_with("*** ") && verdict.find('\n') != std::string::npos)
        start = verdict.find('\n') + 1;
    const std::size_t end = verdict.find('\n', start);
    return verdict.substr(start, end - start) + (end == std::string::npos ? "" : " and more");
}

// Why an index of ours, of this version, is not sound: damaged pages, tables other than this
// version makes, a text index that lost its entries; empty when it is sound.
std::string soundnessProblem(sqlite3* database)
{
    // The order matters: the pages are checked first, then the tables, and the text index last,
    // because textIndexProblem() queries tables that must exist for its statements to be prepared
    // at all. The first problem found is the answer and the later checks are left out.
    CSQLiteStatement check(database, "PRAGMA quick_check");
    const std::string verdict = check.step() ? check.columnBytes(0) : std::string("no answer");
    if (verdict != "ok")
        return "it is damaged (" + firstFinding(verdict) + ")";
    if (std::string problem = schemaProblem(database); !problem.empty())
        return problem;
    return textIndexProblem(database);
}

// Device and inode name a file or folder itself rather than its path, so another one put at the
// same path is told apart. The index's own file is followed this way, and so is a root folder
// while it is read.
std::pair<std::uint64_t, std::uint64_t> identityOf(const struct stat& status)
{
    return { std::uint64_t(status.st_dev), std::uint64_t(status.st_ino) };
}

// The lock beside the index that makes judging, moving aside and making anew one step for every
// program (and every thread) on the index. Closing the file lets go of it.
class IndexFileLock {
public:
    // The lock lies on a file of its own because a repair renames the index, and a lock on the
    // index would move away with it. flock() belongs to the opened file rather than to the
    // process, so two threads that each make an IndexFileLock exclude each other as well.
    explicit IndexFileLock(const fs::path& index)
    {
        const std::string path = index.string() + "-lock";
        // O_NOFOLLOW refuses a symbolic link at this name, and O_CLOEXEC keeps a program started
        // meanwhile from inheriting the descriptor, which would hold the lock for as long as that
        // program runs.
        m_file = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat status;
        if (m_file < 0 || ::fstat(m_file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
            const std::string why = m_file < 0 ? std::strerror(errno) : "it is no plain file of this account's";
            if (m_file >= 0)
                ::close(m_file);
            throw CSQLiteException(SQLITE_CANTOPEN, "Cannot lock the loop index", (path + ": " + why).c_str());
        }
        // A program that holds it for longer than any repair takes is not waited for.
        const auto end = std::chrono::steady_clock::now() + kLongestLockWait;
        // LOCK_NB makes the call return at once, so that the wait can have an end: it is tried
        // every 20 ms until 30 seconds are over. A signal (EINTR) counts as a reason to try again,
        // any other error ends the wait immediately.
        while (::flock(m_file, LOCK_EX | LOCK_NB) != 0) {
            // Kept at once, because sleeping, close() and building the message can overwrite errno
            // before it is used.
            const int error = errno;
            if ((error == EWOULDBLOCK || error == EINTR) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            ::close(m_file);
            if (error == EWOULDBLOCK)
                throw CSQLiteException(
                    SQLITE_BUSY, "Cannot lock the loop index", (path + ": another program holds it").c_str());
            throw CSQLiteException(
                SQLITE_CANTOPEN, "Cannot lock the loop index", (path + ": " + std::strerror(error)).c_str());
        }
    }
    ~IndexFileLock() { ::close(m_file); }
    IndexFileLock(const IndexFileLock&) = delete;
    IndexFileLock& operator=(const IndexFileLock&) = delete;

private:
    int m_file = -1;
};

// Allocated and never freed, so that it is still there when static objects are destroyed at exit
// while a worker thread may be about to lock it.
std::mutex& testPausesMutex()
{
    static std::mutex* const s_mutex = new std::mutex;
    return *s_mutex;
}

CSearchIndex::TestPauses& testPauses()
{
    static auto* const s_pauses = new CSearchIndex::TestPauses;
    return *s_pauses;
}

void pauseForTests(std::function<void()> CSearchIndex::TestPauses::*which)
{
    // The function is copied under the lock and called after it is released, so a pause that
    // blocks for long holds up neither setTestPauses() nor another thread's pause. With none set,
    // nothing happens.
    std::function<void()> pause;
    {
        std::lock_guard lock(testPausesMutex());
        pause = testPauses().*which;
    }
    if (pause)
        pause();
}

// The path range of everything below a folder: its own path with "/" up to the byte after "/".
std::pair<std::string, std::string> rangeBelow(const std::string& folder)
{
    // "/loops" gives "/loops/" and "/loops0", since 0 is the byte after the slash: "/loops/a.wav"
    // lies between them, while "/loops2/a.wav" and "/loops" itself do not. For "/" the slash is
    // dropped first, which gives "/" and "0". The lower end belongs to the range and the upper
    // does not.
    std::string base = folder;
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    return { base + '/', base + char('/' + 1) };
}

bool isBelowOrAt(const std::string& path, const std::string& folder)
{
    // Handled apart because this path already ends in the slash that the test below looks for
    // after the folder's name. That test is what keeps "/loops2/a.wav" out of "/loops": the
    // beginning is equal, but the next byte is 2.
    if (folder == "/")
        return !path.empty() && path[0] == '/';
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// "50%_a" becomes "%50\%\_a%", so the text's own % and _ stand for themselves. A query using it
// must say ESCAPE '\', or the backslashes would be looked for as part of the name.
std::string likePattern(std::string_view text)
{
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

bool passesFilters(const SearchFilters& filters, std::int32_t rootNote, float tempo, std::int32_t fileRoot,
    std::int64_t top, std::int64_t bottom, std::int64_t scale)
{
    // Written as a negated comparison so that a tempo that is not a number counts as a one-shot,
    // just like a negative one. One-shots skip the time signature test, and a filter with a top or
    // bottom of 0 asks for no signature at all.
    const bool oneShot = !(tempo >= 0.0f);
    const auto& signature = filters.timeSignatureFilter;
    if (!oneShot && signature.top > 0 && signature.bottom > 0 && (top != signature.top || bottom != signature.bottom))
        return false;
    // A scale of 4 passes the minor and the major filter alike. The other two filters want the
    // stored scale to equal the enumerator itself, so those enumerators have to keep the numbers
    // already stored in files.scale. Any other filter value lets all scales through.
    switch (filters.keyTypeFilter) {
    case SearchFilters::kMinorKey:
        if (scale != 1 && scale != 4)
            return false;
        break;
    case SearchFilters::kMajorKey:
        if (scale != 2 && scale != 4)
            return false;
        break;
    case SearchFilters::kNeitherKey:
    case SearchFilters::kBothKeys:
        if (scale != filters.keyTypeFilter)
            return false;
        break;
    default:
        break;
    }
    // Close to the key: files without a root pass, the others lie within two semitones of it.
    if (rootNote > 0 && fileRoot > 0) {
        // Roots are compared around the circle of twelve notes: 59 and 48 give 11 and 0, a
        // distance of 11, but the other way round it is 1, so the file passes. 59 and 51 give 11
        // and 3, which are 8 or 4 apart, and the file is refused.
        const int distance = std::abs(rootNote % 12 - fileRoot % 12);
        if (std::min(distance, 12 - distance) > 2)
            return false;
    }
    return true;
}

// A tempo as stored; a value no float holds (a database changed by hand) reads as a one-shot's.
float storedTempo(double tempo)
{
    // The range is tested before the cast because converting a double beyond a float's range has
    // no defined result. The -1 makes passesFilters() treat the file as a one-shot.
    return std::isfinite(tempo) && std::abs(tempo) <= double(std::numeric_limits<float>::max()) ? float(tempo) : -1.0f;
}

// Local time to the second, in characters that are plain in a file name. Two calls within a second
// give the same text, which is why moveAside() looks for a free name.
std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Moves the database and its journal files aside under one new name, which it answers; empty
// when it cannot.
std::string moveAside(const fs::path& path)
{
    // When the name is taken, the next ones tried end in "-2", "-3" and so on. openDatabase()
    // holds the lock file here, so no other program that respects it takes the name between the
    // test and the rename.
    std::string target = path.string() + ".damaged-" + timestamp();
    for (int attempt = 2; fs::exists(target); ++attempt)
        target = path.string() + ".damaged-" + timestamp() + "-" + std::to_string(attempt);
    // The database itself goes first: if this fails nothing has changed yet, and the empty answer
    // makes openDatabase() give up rather than write over the file.
    if (::rename(path.c_str(), target.c_str()) != 0)
        return {};
    // SQLite finds these files by the database's name, so they must not stay at the old one: the
    // new database made there would meet a log that is not its own. One that cannot be renamed is
    // deleted for that reason.
    for (const char* suffix : { "-wal", "-shm" }) {
        const std::string from = path.string() + suffix;
        if (::access(from.c_str(), F_OK) == 0 && ::rename(from.c_str(), (target + suffix).c_str()) != 0)
            ::unlink(from.c_str());
    }
    std::fprintf(stderr, "The loop index %s was moved aside to %s and is made anew\n", path.c_str(), target.c_str());
    return target;
}

// The account's home folder from the user database, for a process started without $HOME.
std::string accountHome()
{
    // getpwuid_r() puts the strings into buffer and lets entry point into it, so the folder is
    // copied into the returned string before buffer is gone. An account without an absolute home
    // folder gives an empty answer, and defaultPath() goes on to the private folder.
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir
        || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

// Kept for the life of the process like the mutex for the pauses: an index held by a static object
// may be destroyed very late, and its destructor takes this lock.
std::mutex& registryMutex()
{
    static std::mutex* const s_mutex = new std::mutex;
    return *s_mutex;
}

// Maps a path to the index open on it. The references are weak, so being listed keeps no index
// alive, and an entry has to be locked before use because it may have expired. One index can stand
// under two paths: the one asked for and that of the private folder.
std::map<std::string, std::weak_ptr<CSearchIndex>>& registry()
{
    static auto* const s_indexes = new std::map<std::string, std::weak_ptr<CSearchIndex>>;
    return *s_indexes;
}

} // namespace

// One piece of work for the worker thread. kRun reads the folder in root, kChanges applies what
// the watcher saw, kPurge deletes the files stored under rootID and kRebuild opens the index
// again. kBarrier does nothing: its being finished tells a waiting caller that the worker has got
// that far.
struct CSearchIndex::Job {
    enum Kind { kRun, kChanges, kPurge, kBarrier, kRebuild };
    explicit Job(Kind k)
        : kind(k)
    {
    }
    Kind kind;
    CIndexFileRef root;
    bool reported = false; // a run the caller follows through the status
    std::string folder;
    CFileChangeWatcher::Changes changes;
    std::int64_t rootID = 0;
    // Atomic because callers set it under m_jobMutex while the worker reads it in shouldStop()
    // without that lock.
    std::atomic<bool> cancelled { false };
    bool finished = false; // under m_jobMutex
};

// Changes m_status under m_jobMutex, the lock under which getBackgroundStatus() copies it, so a
// reader sees an update whole or not at all. The function passed in should be short and must not
// take that lock itself.
struct CSearchIndex::Progress {
    CSearchIndex& index;
    template <class Change> void update(Change change)
    {
        std::lock_guard lock(index.m_jobMutex);
        change(index.m_status);
    }
};

fs::path CSearchIndex::defaultPath()
{
    fs::path data;
    // A relative or empty value counts as not set, for this variable and for $HOME. With just
    // HOME=/home/me set, the data folder is /home/me/.local/share. When no home can be found at
    // all, the private folder is used, and its exception reaches the caller if there is none
    // either.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
        data = home;
    else if (const char* user = std::getenv("HOME"); user && *user == '/')
        data = fs::path(user) / ".local" / "share";
    else if (const std::string account = accountHome(); !account.empty())
        data = fs::path(account) / ".local" / "share";
    else
        return privatePath();
    return data / "tessaryn" / "loop-index.sqlite";
}

fs::path CSearchIndex::privatePath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        throw zeltrix::CException(zeltrix::CException::kGeneric, "no private runtime folder ($XDG_RUNTIME_DIR) is set");
    const uid_t user = ::geteuid();
    // lstat() looks at the entry itself, so a symbolic link is refused even when it leads to a
    // fitting folder. 077 covers the bits of the group and of all others: mode 0700 passes and
    // 0750 does not.
    auto ownedAlone = [user](const fs::path& folder) {
        struct stat status;
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != user
            || (status.st_mode & 077) != 0)
            throw zeltrix::CException(zeltrix::CException::kGeneric,
                "the runtime folder %s is not a folder of this account's alone", folder.c_str());
    };
    const fs::path base(runtime);
    ownedAlone(base);
    const fs::path folder = base / "tessaryn";
    // EEXIST is no failure, as the folder may be left from an earlier start. ownedAlone() then
    // judges whatever is there, whoever made it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "%s cannot be made: %s", folder.c_str(), std::strerror(errno));
    ownedAlone(folder);
    const fs::path path = folder / "loop-index.sqlite";
    // A reason given here ends the attempt for good: open() comes to the private folder last and
    // has no other place to turn to.
    if (const std::string why = CIndexPlace::filesProblem(path); !why.empty())
        throw zeltrix::CException(zeltrix::CException::kGeneric, "%s, so it is not opened", why.c_str());
    return path;
}

std::shared_ptr<CSearchIndex> CSearchIndex::open(const fs::path& requested)
{
    // Tries in turn the index at the path, the same one for reading alone, and one in the private
    // folder. Whichever opens is entered in the registry, its list of folders is loaded, and runs
    // are queued for those that have been read before.
    fs::path path = requested;
    if (path.empty()) {
        try {
            path = defaultPath();
        } catch (const std::exception& error) {
            throw zeltrix::CException(
                zeltrix::CException::kGeneric, "The loop index has no place of this account's: %s", error.what());
        }
    }
    // The registry needs one spelling for a place: "/a/b/../c" and "/a/c" become the same key. The
    // dots are resolved in the text alone, and a relative path is taken from the current folder.
    path = fs::absolute(path).lexically_normal();
    std::shared_ptr<CSearchIndex> index;
    {
        // Held until the new index is entered, so two threads asking for one path cannot each
        // build an index; the second waits and finds the first one's. A constructor that throws
        // runs no destructor, which would want this same lock.
        std::lock_guard lock(registryMutex());
        if (auto open = registry()[path.string()].lock())
            return open;
        // An index another account made, or could change, is neither searched nor written.
        std::string why = CIndexPlace::claim(path);
        // A place that claim() refuses is not tried read-only either: why keeps the reason and the
        // private folder comes next.
        if (why.empty()) {
            try {
                index.reset(new CSearchIndex(path, Access::kWritable, {}));
            } catch (const std::exception& error) {
                // A folder that exists but cannot be written explains the failure better than
                // SQLite's message does; otherwise the message stands. The text ends up in the
                // notice or in the exception.
                why = ::access(path.parent_path().c_str(), W_OK) != 0 && fs::exists(path.parent_path())
                    ? "its folder cannot be written"
                    : error.what();
                try {
                    // An intact index of this account's where it cannot be written is still searched.
                    index.reset(new CSearchIndex(path, Access::kReadOnly,
                        "Indexing is paused: the loop index " + path.string() + " cannot be changed (" + why
                            + "). Searches use it as it stands; indexing resumes once its folder can be written."));
                    std::fprintf(stderr, "The loop index %s is opened read-only: %s\n", path.c_str(), why.c_str());
                } catch (const std::exception&) {
                }
            }
        }
        if (!index) {
            // Otherwise this session keeps an index of its own, where no other account reaches it.
            fs::path fallback;
            try {
                fallback = privatePath();
            } catch (const std::exception& refused) {
                throw zeltrix::CException(zeltrix::CException::kGeneric,
                    "The loop index cannot be kept in %s (%s), nor in a private folder: %s", path.c_str(), why.c_str(),
                    refused.what());
            }
            std::fprintf(stderr, "The loop index cannot be kept in %s (%s); it is kept in %s\n", path.c_str(),
                why.c_str(), fallback.c_str());
            // Another path may have fallen back to the private folder before: that index is shared
            // instead of opening the file a second time in this process.
            if (auto open = registry()[fallback.string()].lock())
                return open;
            index.reset(new CSearchIndex(fallback, Access::kWritable,
                "The loop index cannot be kept in " + path.string() + " (" + why + "); this session keeps one in "
                    + fallback.string() + ", which is gone when you log out."));
            // Entered under its own path for others that fall back, and below under the path asked
            // for, so that the next call with that path finds it without trying the refused place
            // again.
            registry()[fallback.string()] = index;
        }
        registry()[path.string()] = index;
    }

    // What the index holds may have changed while no program watched it; the folders of a
    // damaged index that was made anew are read again. Outside the registry's lock: an index that
    // fails here is destroyed on the way out, which takes that lock.
    std::vector<CIndexFileRef> roots;
    {
        std::lock_guard indexLock(index->m_mutex);
        try {
            index->refreshRootsLocked();
        } catch (const std::exception& error) {
            // True means the damage has been recorded, and the caller still gets the index, which
            // finds nothing for the time being. With any other error open() fails.
            if (!index->markDamagedLocked(error))
                throw;
        }
        // A copy, because the worker may replace the list in a rebuild as soon as m_mutex is
        // released.
        roots = index->m_roots;
    }
    if (!index->m_readOnly)
        index->enqueueRuns(roots);
    return index;
}

CSearchIndex::CSearchIndex(const fs::path& path, Access access, std::string notice)
    : m_path(path)
    , m_readOnly(access == Access::kReadOnly)
    , m_notice(std::move(notice))
{
    // An index for reading alone gets neither watcher nor worker, so enqueue() marks its jobs
    // finished without running them and synchronizeWithFileChanges() returns at once.
    if (m_readOnly) {
        openReadOnlyDatabase();
        return;
    }
    // m_mutex is not held here although beginRepairLocked() is named for it: no other thread knows
    // this object before the worker starts.
    if (const Opened opened = openDatabase(); !opened.problem.empty())
        beginRepairLocked(opened, "The loop index could not be used (" + opened.problem + ") and has been made anew");
    // The worker's connection and the watcher have to exist before the thread does, since
    // runWorker() and walk() use them without asking whether they are there.
    openWorkerDatabase();
    // The callback just queues what was seen. The worker applies it, so that the files' rows have
    // a single writer in this process.
    m_watcher = std::make_unique<CFileChangeWatcher>([this](CFileChangeWatcher::Changes&& changes) {
        auto job = std::make_shared<Job>(Job::kChanges);
        job->changes = std::move(changes);
        enqueue(job);
    });
    m_worker = std::thread([this] { runWorker(); });
}

CSearchIndex::~CSearchIndex()
{
    {
        // The flag is set under the lock so that the worker cannot test it, find it unset and fall
        // asleep just after the notification. Cancelling the running job makes it stop at its next
        // check instead of reading its folder to the end.
        std::lock_guard lock(m_jobMutex);
        m_quitting = true;
        if (m_currentJob)
            m_currentJob->cancelled = true;
    }
    m_jobChanged.notify_all();
    // The worker uses the watcher while it applies changes: it ends first. Changes the watcher
    // reports meanwhile only queue jobs that nobody runs.
    if (m_worker.joinable())
        m_worker.join();
    m_watcher.reset();
    // The last shared reference is gone by now, so this index's own entries have expired and are
    // swept out with any other stale ones. If the path has been opened again meanwhile, its entry
    // is alive and stays.
    std::lock_guard lock(registryMutex());
    for (auto entry = registry().begin(); entry != registry().end();)
        entry = entry->second.expired() ? registry().erase(entry) : std::next(entry);
}

// With a connection of its own the worker can write for long without m_mutex, and in WAL mode
// searches go on reading beside it. A negative cache size is given in KiB, so this is about 16 MB.
void CSearchIndex::openWorkerDatabase()
{
    m_workerDatabase = std::make_unique<CSQLiteConnection>(m_path, false);
    m_workerDatabase->exec("PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-16000");
}

void CSearchIndex::openReadOnlyDatabase()
{
    // Nothing is mended on this way in: any exception leaves the file as it was and makes open()
    // turn to the private folder.
    if (const std::string why = CIndexPlace::problem(m_path); !why.empty())
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "The loop index %s is not searched: %s", m_path.c_str(), why.c_str());
    CIndexPlace::keepPrivate(m_path);
    m_database = CSQLiteConnection::openReadOnly(m_path);
    // Only an intact index of ours is worth searching; anything else is refused as it is.
    if (m_database->queryInt("PRAGMA application_id") != kApplicationID
        || m_database->queryInt("PRAGMA user_version") != kSchemaVersion)
        throw CSQLiteException(SQLITE_NOTADB, "The loop index cannot be searched", "it is not a loop index of ours");
    if (const std::string problem = soundnessProblem(m_database->handle()); !problem.empty())
        throw CSQLiteException(SQLITE_CORRUPT, "The loop index cannot be searched", problem.c_str());
}

std::string CSearchIndex::notice()
{
    std::lock_guard lock(m_mutex);
    // Looks first whether the folders have been read, so that the remark about the repair's
    // reading goes away as soon as they are.
    followRepairLocked();
    // While the index is damaged this text stands alone, since what m_repair and the two maps
    // below say concerns the file being given up.
    if (!m_damageNotice.empty())
        return m_damageNotice;
    std::string told = m_notice;
    auto tell = [&told](const std::string& text) {
        if (!told.empty())
            told += '\n';
        told += text;
    };
    if (m_repair)
        tell(m_repair->told
            + (m_repair->reading ? " Its folders are being read again: until they are, searches find only the loops "
                                   "read so far."
                                 : ""));
    // Keyed by root id; key 0 holds a failure that belongs to no single folder, such as changes
    // that could not be applied.
    for (const auto& [root, problem] : m_storeProblems)
        tell(problem);
    for (const auto& [root, folder] : m_awayFolders)
        tell("The folder " + folder + " went away while it was read: it is read again once it is back.");
    return told;
}

CSearchIndex::RepairState CSearchIndex::repairState()
{
    // The first part is true from the moment damage is met until the folders have been read again.
    // The second counts repairs that ended, so a caller comparing it with an earlier answer
    // notices a repair that began and ended between two questions.
    std::lock_guard lock(m_mutex);
    followRepairLocked();
    return { m_damaged || (m_repair && m_repair->reading), m_repairsEnded };
}

void CSearchIndex::setTestPauses(TestPauses pauses)
{
    std::lock_guard lock(testPausesMutex());
    testPauses() = std::move(pauses);
}

void CSearchIndex::refuseWhenReadOnly() const
{
    // Called before anything is changed, so a refusal leaves the session's list and the file as
    // they were.
    if (m_readOnly)
        throw zeltrix::CException(zeltrix::CException::kGeneric,
            "The loop index %s can only be searched: its folder cannot be written", m_path.c_str());
}

// Claims the place, takes the lock, judges the file that is there, moves it aside when it is
// unsound, then makes the tables where needed and puts the folders back. knownDamage is what the
// session met already, foldersKnown says that m_salvagedRoots was filled by the caller, and locked
// that the caller holds the lock file: taking it a second time would wait for itself until the
// time runs out.
CSearchIndex::Opened CSearchIndex::openDatabase(const std::string& knownDamage, bool foldersKnown, bool locked)
{
    if (const std::string why = CIndexPlace::claim(m_path); !why.empty())
        throw zeltrix::CException(
            zeltrix::CException::kGeneric, "The loop index %s is not opened: %s", m_path.c_str(), why.c_str());
    // Another program that met the same damage waits here, and then finds the file made anew.
    std::optional<IndexFileLock> lock;
    if (!locked)
        lock.emplace(m_path);
    Opened opened;
    std::error_code error;
    // An empty file holds no database yet, for instance when a process ended between making the
    // file and its first write below. It is treated like a missing one and filled.
    if (fs::exists(m_path, error) && fs::file_size(m_path, error) > 0) {
        // The damage met applies to the file the session opened, not to one made anew since.
        struct stat found;
        const bool sameFile = ::stat(m_path.c_str(), &found) == 0 && identityOf(found) == m_fileIdentity;
        std::string& problem = opened.problem;
        bool ours = false;
        try {
            CSQLiteConnection probe(m_path, false);
            const std::int64_t application = probe.queryInt("PRAGMA application_id");
            const std::int64_t version = probe.queryInt("PRAGMA user_version");
            const std::int64_t tables = probe.queryInt("SELECT count(*) FROM sqlite_schema");
            ours = application == kApplicationID;
            // One of ours in this version is checked for soundness; one without application id and
            // tables is empty and used as it stands; anything else is a problem, so it is moved
            // aside and not written into.
            if (ours && version == kSchemaVersion)
                problem = soundnessProblem(probe.handle());
            else if (application != 0 || tables != 0)
                problem = ours ? "it was made by another version" : "it is not a loop index";
            // The check can pass on a file in which a query has already met damage. What the query
            // reported then still counts.
            if (problem.empty() && sameFile)
                problem = knownDamage;
            // Done while the probe is open, before the file moves. The folders are taken just from
            // a file with our application id, since a table called roots in some other database
            // could mean anything.
            if (!problem.empty() && ours)
                salvageRoots(probe.handle());
        } catch (const CSQLiteException& failure) {
            // A file we may not change, or one busy elsewhere, is no damaged file: it stays as it is.
            switch (failure.getPrimaryCode()) {
            case SQLITE_READONLY:
            case SQLITE_CANTOPEN:
            case SQLITE_PERM:
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                throw;
            default:
                break;
            }
            // A problem may be known already when salvageRoots() fails on the same file; the first
            // finding is the cause and stays.
            if (problem.empty())
                problem = failure.what();
        } catch (const std::exception& failure) {
            if (problem.empty())
                problem = failure.what();
        }
        // The probe closed at the end of the try block, so this function has no connection open on
        // the file when it is renamed.
        if (!problem.empty()) {
            std::fprintf(stderr, "The loop index %s cannot be used: %s\n", m_path.c_str(), problem.c_str());
            pauseForTests(&TestPauses::whileRepairing);
            opened.keptAs = moveAside(m_path);
            if (opened.keptAs.empty())
                throw CSQLiteException(SQLITE_CANTOPEN, "Cannot move the loop index aside", m_path.c_str());
            opened.made = true;
            opened.foldersLost = m_salvagedRoots.empty() && !foldersKnown;
        }
    } else
        opened.made = true;
    // Made for this account alone before SQLite makes it: its logs take the file's permissions.
    if (const int made = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); made >= 0)
        ::close(made);
    m_database = std::make_unique<CSQLiteConnection>(m_path, true);
    // WAL lets searches read while the worker writes. The journal mode is kept in the file, while
    // synchronous holds for one connection, which is why openWorkerDatabase() sets it again.
    m_database->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    CIndexPlace::keepPrivate(m_path);
    {
        CSQLiteConnection::Transaction transaction(*m_database, true);
        // A new file answers 0. The number is set in the same transaction as the tables, so a
        // process that ends halfway leaves a file that still answers 0 and gets its tables next
        // time.
        if (m_database->queryInt("PRAGMA user_version") == 0) {
            m_database->exec(kSchema);
            m_database->exec("PRAGMA application_id=" + std::to_string(kApplicationID)
                + "; PRAGMA user_version=" + std::to_string(kSchemaVersion));
        }
        // Runs cut off by the end of a process (or a crash) left their folders half read. Runs of
        // another program at work on a file it made anew are not cut off.
        if (!foldersKnown)
            m_database->exec("UPDATE roots SET state = 5 WHERE state IN (2, 3)");
        // A folder keeps its row's id where that is free, so that what the session holds of it
        // stays valid, and its place in searches; one that was read is read again, one the user
        // never had read stays unread. A folder the file already names stays as it is there.
        CSQLiteStatement insert(m_database->handle(),
            "INSERT INTO roots(id, path, position, state, enabled) "
            "VALUES(CASE WHEN ?1 > 0 AND NOT EXISTS (SELECT 1 FROM roots WHERE id = ?1) THEN ?1 END, ?2, "
            "(SELECT coalesce(max(position), 0) + 1 FROM roots), ?4, ?3) ON CONFLICT(path) DO NOTHING RETURNING id");
        for (const SalvagedRoot& root : m_salvagedRoots) {
            insert.bind(1, root.id)
                .bindBlob(2, root.path)
                .bind(3, std::int64_t(root.enabled))
                .bind(4,
                    std::int64_t(
                        root.state == CIndexFile::kNotIndexed ? CIndexFile::kNotIndexed : CIndexFile::kStarted));
            // A row comes back when the folder was inserted and none when the file already named
            // it. rebuild() uses this list to read the folders it added to a file that another
            // program made.
            if (insert.step())
                opened.addedRoots.push_back(insert.columnInt(0));
            insert.reset();
        }
        transaction.commit();
    }
    struct stat made;
    // From here on fileReplacedLocked() compares the path with this file. The lock is still held,
    // so no program that respects it can have put another file here since it was opened.
    if (::stat(m_path.c_str(), &made) == 0)
        m_fileIdentity = identityOf(made);
    return opened;
}

void CSearchIndex::salvageRoots(sqlite3* damaged)
{
    // Whatever columns of the folders' table can still be read: a damaged file may lack some.
    std::set<std::string> columns;
    try {
        CSQLiteStatement names(damaged, "SELECT name FROM pragma_table_info('roots')");
        while (names.step())
            columns.insert(names.columnBytes(0));
    } catch (const CSQLiteException&) {
    }
    if (!columns.contains("path"))
        return;
    // Puts a constant in the place of a column the table lacks, so that the statement can still be
    // prepared: without enabled the query begins "SELECT path, 1, state", and the folders count as
    // enabled.
    auto column = [&](const char* name, const char* otherwise) {
        return columns.contains(name) ? std::string(name) : std::string(otherwise);
    };
    // Column names of this version's own, never text of the file.
    CSQLiteStatement roots(damaged,
        "SELECT path, " + column("enabled", "1") + ", " + column("state", "1") + " FROM roots ORDER BY "
            + column("position", "0") + ", " + column("id", "0"));
    try {
        while (roots.step()) {
            // In a rebuild the list already holds the folders as the session knew them. Those
            // entries stand, and the file adds just the paths missing from it.
            std::string path = roots.columnBytes(0);
            if (std::any_of(m_salvagedRoots.begin(), m_salvagedRoots.end(),
                    [&](const SalvagedRoot& known) { return known.path == path; }))
                continue;
            SalvagedRoot root;
            root.path = std::move(path);
            // Missing values lean towards keeping the folder in use: it counts as enabled and as
            // read before, which makes openDatabase() mark it for reading again.
            root.enabled = roots.columnIsNull(1) || roots.columnInt(1) != 0;
            root.state = roots.columnIsNull(2) ? CIndexFile::kIndexed : std::int32_t(roots.columnInt(2));
            m_salvagedRoots.push_back(std::move(root));
        }
    } catch (const CSQLiteException&) {
        // Damaged pages end the list: what was read of it is kept.
    }
}

void CSearchIndex::beginRepairLocked(const Opened& opened, const std::string& lead)
{
    // Sets what notice() tells and opens the phase of reading, which lasts until
    // followRepairLocked() finds it over. An earlier repair still in that phase is replaced by
    // this one.
    Repair repair;
    if (opened.foldersLost)
        repair.told = lead
            + ", but the list of folders it searched could not be read from it. Add your loop folders again with "
              "Set Up. The damaged file was kept beside the new one.";
    else
        repair.told = lead + (opened.keptAs.empty() ? "" : "; the damaged file was kept as " + opened.keptAs) + ".";
    repair.reading = true;
    m_repair = std::move(repair);
}

void CSearchIndex::followRepairLocked()
{
    // Nothing announces that the last folder has been read: it is found out here, when somebody
    // asks for the notice or the state. While the index is damaged the repair cannot end.
    if (!m_repair || !m_repair->reading || m_damaged)
        return;
    try {
        refreshRootsLocked();
    } catch (const std::exception& error) {
        // Damage starts another repair; anything else (a busy file) is looked at again next time.
        markDamagedLocked(error);
        return;
    }
    // openDatabase() puts folders to be read again in state kStarted, so a repair does not look
    // finished before the worker has begun on them. A folder that is away becomes
    // kPartiallyIndexed and so does not keep the repair open.
    const bool reading = std::any_of(m_roots.begin(), m_roots.end(), [](const CIndexFileRef& root) {
        return root->getState() == CIndexFile::kStarted || root->getState() == CIndexFile::kReindexing;
    });
    if (!reading) {
        m_repair->reading = false;
        ++m_repairsEnded;
    }
}

bool CSearchIndex::fileReplacedLocked(bool* removed) const
{
    // With no file recorded there is nothing to compare. This way out leaves *removed untouched,
    // so the caller sets it beforehand.
    if (m_readOnly || m_fileIdentity == FileIdentity { 0, 0 })
        return false;
    struct stat now;
    if (::stat(m_path.c_str(), &now) != 0) {
        // Just a missing file counts as removed. Other failures, such as a folder that cannot be
        // entered for the moment, say nothing about the file, and the index stays in use.
        if (removed)
            *removed = errno == ENOENT;
        return errno == ENOENT;
    }
    if (removed)
        *removed = false;
    return identityOf(now) != m_fileIdentity;
}

void CSearchIndex::checkFileInPlaceLocked() const
{
    // SQLite goes on working with a file after its name is gone, so without this test writes could
    // succeed in a file that nobody opens any more. The exception ends in markDamagedLocked(),
    // which makes the same comparison and has the path opened again.
    if (fileReplacedLocked())
        throw CSQLiteException(
            SQLITE_READONLY_DBMOVED, "The loop index is no longer the file at its name", m_path.c_str());
}

bool CSearchIndex::markDamagedLocked(const std::exception& error)
{
    // Answers true when the index is now damaged, or was already: the caller then answers as if
    // nothing were found. False leaves the error to the caller. Another file at the path counts
    // whatever the error was, because errors on a file that lost its name can look like anything.
    bool removed = false;
    const bool replaced = fileReplacedLocked(&removed);
    const auto* sqlite = dynamic_cast<const CSQLiteException*>(&error);
    if (!replaced && (!sqlite || !sqlite->meansDamagedFile()))
        return false;
    // Further errors change nothing: the first reason, the states saved below and the job already
    // queued stand.
    if (m_damaged)
        return true;
    m_damaged = true;
    m_loss = replaced ? (removed ? Loss::kRemoved : Loss::kReplaced) : Loss::kDamaged;
    m_lossReason = replaced ? std::string() : error.what();
    // Saved before the folders are shown as corrupted, because rebuild() has to know which ones
    // were not read yet: those are put back unread.
    m_statesBeforeDamage.clear();
    for (const CIndexFileRef& root : m_roots) {
        m_statesBeforeDamage[root->getID()] = root->getState();
        root->setState(CIndexFile::kCorrupted);
    }
    // A file replaced by another program (which made it anew) is opened again, however often.
    const bool rebuilds = !m_readOnly && (m_loss != Loss::kDamaged || m_rebuilds < kMostRebuildsPerSession);
    if (m_loss == Loss::kDamaged) {
        std::fprintf(stderr, "The loop index %s is damaged (%s): it is made anew %s\n", m_path.c_str(), error.what(),
            rebuilds ? "now" : "when next opened");
        m_damageNotice = std::string("The loop index is damaged (") + error.what()
            + (rebuilds ? "): it is being made anew, and its folders are read again."
                        : "): searches find nothing until the program starts again, which makes it anew and reads "
                          "its folders again.");
    } else {
        std::fprintf(stderr, "The loop index %s was %s while in use: it is opened again\n", m_path.c_str(),
            removed ? "removed" : "replaced");
        m_damageNotice = removed ? "The loop index was removed while in use: it is being made anew."
                                 : "The loop index was made anew by another program: it is being opened again.";
    }
    if (rebuilds) {
        // Counted for damage alone, and after rebuilds was worked out: with two behind it the
        // third still goes ahead and makes the count 3, and the next damage finds the limit
        // reached.
        if (m_loss == Loss::kDamaged)
            ++m_rebuilds;
        // Goes to the head of the queue, because the worker passes over other jobs while the index
        // is damaged. Behind them it would come too late, and the runs waiting now would be marked
        // finished without having been done.
        enqueue(std::make_shared<Job>(Job::kRebuild), true);
    }
    return true;
}

void CSearchIndex::rebuild()
{
    // Another program at work on the file is waited for before this one's questions are held up:
    // meanwhile they answer as for a damaged index. Where the lock cannot be had, opening says why.
    std::optional<IndexFileLock> fileLock;
    try {
        if (CIndexPlace::claim(m_path).empty())
            fileLock.emplace(m_path);
    } catch (const std::exception&) {
    }
    std::vector<CIndexFileRef> roots;
    std::vector<std::int64_t> removedRoots;
    {
        std::lock_guard lock(m_mutex);
        if (!m_damaged)
            return;
        // Statements go before the connection they were prepared on. The remembered keyword ids go
        // as well, since the file opened next gives out ids of its own.
        m_statements.reset();
        m_workerKeywordIDs.clear();
        m_workerDatabase.reset();
        m_database.reset();
        m_salvagedRoots.clear();
        // The objects read kCorrupted by now, so the states come from those saved by
        // markDamagedLocked(); a folder missing there counts as read before and is read again. The
        // ids go along so that references held by callers can keep their rows.
        for (const CIndexFileRef& root : m_roots) {
            const auto before = m_statesBeforeDamage.find(root->getID());
            m_salvagedRoots.push_back({ root->getRootPath(), root->getID(), root->getEnabled(),
                before == m_statesBeforeDamage.end() ? CIndexFile::kIndexed : before->second });
        }
        Opened opened;
        try {
            // A reason is handed on just for damage. After a removal or a replacement the file at
            // the path is another one, to be judged on its own.
            opened = openDatabase(m_loss == Loss::kDamaged ? m_lossReason : std::string(), true, fileLock.has_value());
            openWorkerDatabase();
            m_statements = std::make_unique<WorkerStatements>(m_workerDatabase->handle());
        } catch (const std::exception& error) {
            // m_damaged stays set while both connections are null, so the methods that would use
            // them return early. No further rebuild is queued, because markDamagedLocked() stops
            // at an index already marked.
            m_statements.reset();
            m_workerDatabase.reset();
            m_database.reset();
            std::fprintf(stderr, "The loop index %s could not be made anew: %s\n", m_path.c_str(), error.what());
            m_damageNotice = "The loop index is damaged and could not be made anew (" + std::string(error.what())
                + "): searches find nothing until the program starts again.";
            return;
        }
        m_salvagedRoots.clear();
        // Choices made while the index was damaged hold in the index opened, whoever made it anew.
        try {
            // A choice with a value is the enabled flag, and one without a value means that the
            // folder was removed. Both go by path, as the opened file may number its folders
            // differently; the ids returned by the deletion are what the purge jobs need.
            CSQLiteStatement enable(m_database->handle(), "UPDATE roots SET enabled = ?2 WHERE path = ?1");
            CSQLiteStatement remove(m_database->handle(), "DELETE FROM roots WHERE path = ?1 RETURNING id");
            for (const auto& [path, choice] : m_choicesWhileDamaged)
                if (choice)
                    enable.bindBlob(1, path).bind(2, std::int64_t(*choice)).run();
                else {
                    remove.bindBlob(1, path);
                    while (remove.step())
                        removedRoots.push_back(remove.columnInt(0));
                    remove.reset();
                }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "The loop index %s could not take the choices made while it was damaged: %s\n",
                m_path.c_str(), error.what());
        }
        m_choicesWhileDamaged.clear();
        m_damaged = false;
        m_damageNotice.clear();
        // -1 is no version the database reports, so the next refreshRootsLocked() reads the
        // folders whatever the new connection answers. The raised generation keeps changeCount()
        // from falling back to a value given before.
        m_dataVersion = -1;
        ++m_generation;
        m_keywordIDs.clear();
        m_keywordsByID.clear();
        // What the worker knew of the folders belongs to the file that was given up.
        m_storeProblems.clear();
        m_awayFolders.clear();
        m_awaitedRoots.clear();
        std::string lead;
        if (!opened.problem.empty())
            lead = "The loop index could not be used (" + opened.problem + ") and has been made anew";
        else if (opened.made)
            lead = m_loss == Loss::kRemoved ? "The loop index was removed while in use and has been made anew"
                                            : "The loop index has been made anew";
        else
            lead = "Another program made the loop index anew"
                + (m_loss == Loss::kDamaged ? " after it was damaged (" + m_lossReason + ")" : std::string());
        beginRepairLocked(opened, lead);
        try {
            refreshRootsLocked();
        } catch (const std::exception& error) {
            markDamagedLocked(error);
            return;
        }
        // The program that made the file anew reads the folders; another reads only those it added.
        for (const CIndexFileRef& root : m_roots)
            if (opened.made
                || std::find(opened.addedRoots.begin(), opened.addedRoots.end(), root->getID())
                    != opened.addedRoots.end())
                roots.push_back(root);
    }
    // Deleting a folder's row leaves its files in the table, so each folder removed above gets a
    // purge with the id it has in this file.
    for (const std::int64_t id : removedRoots) {
        auto purge = std::make_shared<Job>(Job::kPurge);
        purge->rootID = id;
        enqueue(purge);
    }
    enqueueRuns(roots);
}

void CSearchIndex::enqueueRuns(const std::vector<CIndexFileRef>& roots)
{
    // Folders in state kNotIndexed are left alone: they were added without being read, and
    // updateIndex() is what reads them.
    for (const CIndexFileRef& root : roots)
        if (root->getState() != CIndexFile::kNotIndexed) {
            // Followed and stopped like a run the user started.
            auto job = std::make_shared<Job>(Job::kRun);
            job->root = root;
            job->reported = true;
            enqueue(job);
        }
}

void CSearchIndex::refreshRootsLocked()
{
    if (m_damaged)
        return;
    // Comes before the version test, because a file that was replaced shows no new version on the
    // connection to the old one.
    checkFileInPlaceLocked();
    // The version moves when another connection commits, the worker's or another program's, and
    // the folders are read again then. Writes through m_database itself do not move it, so methods
    // that make them set m_dataVersion to -1.
    const std::int64_t version = m_database->dataVersion();
    if (version == m_dataVersion)
        return;
    m_dataVersion = version;
    CSQLiteStatement rows(
        m_database->handle(), "SELECT id, path, state, enabled, file_count FROM roots ORDER BY position, id");
    std::vector<CIndexFileRef> roots;
    while (rows.step()) {
        const std::int64_t id = rows.columnInt(0);
        // An id already known keeps its object, which is brought up to date, so references held by
        // callers stay good and show the new state. A new object is made for an unknown id.
        auto known
            = std::find_if(m_roots.begin(), m_roots.end(), [id](const auto& root) { return root->getID() == id; });
        CIndexFileRef root = known != m_roots.end()
            ? *known
            : CIndexFileRef(new CIndexFile(id, rows.columnBytes(1), weak_from_this()));
        root->update(std::int32_t(rows.columnInt(2)), std::int32_t(rows.columnInt(4)), rows.columnInt(3) != 0);
        roots.push_back(root);
    }
    // Compared by object: a folder that is no longer in the table is shown as unread and without
    // files to whoever still holds it.
    for (const CIndexFileRef& old : m_roots)
        if (std::find(roots.begin(), roots.end(), old) == roots.end())
            old->update(CIndexFile::kNotIndexed, 0, old->getEnabled());
    m_roots = std::move(roots);
    // The commit that moved the version may have brought new keywords. They are loaded again when
    // a search asks for them.
    m_keywordIDs.clear();
    m_keywordsByID.clear();
}

void CSearchIndex::refreshKeywordsLocked()
{
    refreshRootsLocked();
    // An empty map means not loaded. In an index that has no keywords yet the query runs again for
    // each search and finds an empty table.
    if (!m_keywordIDs.empty())
        return;
    CSQLiteStatement rows(m_database->handle(), "SELECT id, name, category, parent FROM keywords");
    while (rows.step()) {
        SearchKeyInfo info(
            SearchKey(rows.columnView(1)), std::int32_t(rows.columnInt(2)), SearchKey(rows.columnView(3)));
        m_keywordIDs[info.mKey] = rows.columnInt(0);
        m_keywordsByID[rows.columnInt(0)] = info;
    }
}

CIndexFileRef CSearchIndex::rootByIDLocked(std::int64_t id) const
{
    // Answers an empty reference for a folder removed meanwhile; the worker's methods take that as
    // having no object to update.
    for (const CIndexFileRef& root : m_roots)
        if (root->getID() == id)
            return root;
    return nullptr;
}

std::int32_t CSearchIndex::search(const std::vector<SearchKey>& keywords, const SearchFilters& filters,
    const zeltrix::CStringRef& name, std::int32_t rootNote, OrganizedSearchResults& results)
{
    results.clear();
    // A name is a C string: what follows a NUL byte is no part of it (and would end the text
    // index's query early).
    std::string nameText = name ? name->getStringRef() : std::string();
    // find() gives npos when there is no NUL byte, and min() then keeps the whole length. "ab\0c"
    // becomes "ab".
    nameText.resize(std::min(nameText.size(), nameText.find('\0')));
    if (keywords.empty() && nameText.empty())
        return 0;
    std::lock_guard lock(m_mutex);
    if (m_damaged)
        return 0;
    try {
        // One read transaction for the whole search, so the keyword ids, the candidates and their
        // keywords come from the same state of the file even when the worker commits in between.
        CSQLiteConnection::Transaction snapshot(*m_database, false);
        refreshKeywordsLocked();
        std::vector<std::int64_t> keywordIDs;
        for (const SearchKey& key : keywords) {
            const auto found = m_keywordIDs.find(key);
            if (found == m_keywordIDs.end())
                return 0; // a keyword no file carries: no file carries them all
            if (std::find(keywordIDs.begin(), keywordIDs.end(), found->second) == keywordIDs.end())
                keywordIDs.push_back(found->second);
        }
        // A trigram index finds nothing for fewer than three characters, so "ab" is looked for as
        // the pattern "%ab%" in the files' own names, which means reading the whole table.
        const bool shortName = characterCount(nameText) < 3;
        const std::string nameMatch = std::string(" IN (SELECT rowid FROM file_names WHERE ") + kNameMatch + ")";
        auto bindName
            = [&](CSQLiteStatement& statement) { statement.bindText(1, shortName ? likePattern(nameText) : nameText); };
        // A text index that finds no name holding the text, where the files' own names do, has
        // lost entries: it is damaged, and made anew. Asked only when it found none.
        auto checkTextIndexFindsNothing = [&] {
            // The comparison is fair just for valid text of three characters or more. With any
            // other text the two ways of matching may differ without any entry being lost.
            if (shortName || !isValidUTF8(nameText))
                return;
            // Files in folders that are switched off count here as well: one match among them
            // shows that the text index works and that the search simply had no result.
            CSQLiteStatement any(
                m_database->handle(), std::string("SELECT 1 FROM file_names WHERE ") + kNameMatch + " LIMIT 1");
            any.bindText(1, nameText);
            if (any.step())
                return;
            // LIKE ignores case for ASCII letters alone, which is less than the text index does,
            // so a name found here is one the text index should have found. The exception reaches
            // the catch at the end of search(), which marks the index damaged.
            CSQLiteStatement named(m_database->handle(), "SELECT 1 FROM files WHERE name LIKE ?1 ESCAPE '\\' LIMIT 1");
            named.bindText(1, likePattern(nameText));
            if (named.step())
                throw CSQLiteException(SQLITE_CORRUPT, "The loop index cannot search names",
                    "its text index finds none of the loops whose names hold the text");
        };

        // The rarest keyword lists the candidates; the others and the name narrow them down.
        std::vector<std::unordered_set<std::int64_t>> narrowing;
        std::unique_ptr<CSQLiteStatement> candidates;
        const std::string select = std::string("SELECT ") + kFileColumns + " FROM ";
        if (!keywordIDs.empty()) {
            // With keywords carried by 5000, 40 and 900 files, the 40 are read with their rows and
            // the other two become sets of ids. A candidate then has to be in each set, which
            // gives the files that carry all three.
            std::vector<std::pair<std::int64_t, std::int64_t>> bySize;
            CSQLiteStatement count(m_database->handle(), "SELECT count(*) FROM file_keywords WHERE keyword = ?1");
            for (const std::int64_t id : keywordIDs) {
                count.bind(1, id);
                bySize.emplace_back(count.step() ? count.columnInt(0) : 0, id);
                count.reset();
            }
            std::sort(bySize.begin(), bySize.end());
            candidates = std::make_unique<CSQLiteStatement>(m_database->handle(),
                select
                    + "file_keywords fk JOIN files f ON f.id = fk.file JOIN roots r ON r.id = f.root "
                      "WHERE fk.keyword = ?1 AND r.enabled");
            candidates->bind(1, bySize.front().second);
            CSQLiteStatement postings(m_database->handle(), "SELECT file FROM file_keywords WHERE keyword = ?1");
            for (std::size_t i = 1; i < bySize.size(); ++i) {
                auto& set = narrowing.emplace_back();
                postings.bind(1, bySize[i].second);
                while (postings.step())
                    set.insert(postings.columnInt(0));
                postings.reset();
            }
            if (!nameText.empty()) {
                CSQLiteStatement named(m_database->handle(),
                    shortName ? "SELECT id FROM files WHERE name LIKE ?1 ESCAPE '\\'"
                              : "SELECT rowid FROM file_names WHERE rowid" + nameMatch);
                bindName(named);
                auto& set = narrowing.emplace_back();
                while (named.step())
                    set.insert(named.columnInt(0));
                // An empty set refuses all candidates, so before it is believed the text index is
                // asked whether it can still find the text anywhere.
                if (set.empty())
                    checkTextIndexFindsNothing();
            }
        } else {
            // By name alone the query itself picks the matching files. No set is added, and the
            // any_of() test below lets them pass.
            candidates = std::make_unique<CSQLiteStatement>(m_database->handle(),
                select + "files f JOIN roots r ON r.id = f.root WHERE r.enabled AND "
                    + (shortName ? std::string("f.name LIKE ?1 ESCAPE '\\'") : "f.id" + nameMatch));
            bindName(*candidates);
        }

        struct Match {
            std::int64_t id;
            CFileIndexInfo info;
        };
        std::vector<Match> matches;
        bool anyCandidate = false;
        while (candidates->step()) {
            // Set before the filters, so that files found by name and then refused by a filter are
            // not mistaken for a text index that finds nothing.
            anyCandidate = true;
            const std::int64_t id = candidates->columnInt(0);
            AdditionalFileInfo info;
            info.tempo = storedTempo(candidates->columnDouble(2));
            info.rootNote = std::int32_t(candidates->columnInt(3));
            info.numberOfBeats = std::int32_t(candidates->columnInt(4));
            const std::int64_t flags = candidates->columnInt(5);
            info.numberOfBeatsDerived = flags & kFlagBeatsDerived;
            info.transientsDerived = flags & kFlagTransientsDerived;
            info.searchTagsDerived = flags & kFlagSearchTagsDerived;
            if (!passesFilters(filters, rootNote, info.tempo, info.rootNote, candidates->columnInt(6),
                    candidates->columnInt(7), candidates->columnInt(8)))
                continue;
            if (std::any_of(narrowing.begin(), narrowing.end(), [id](const auto& set) { return !set.contains(id); }))
                continue;
            matches.push_back({ id, CFileIndexInfo(candidates->columnBytes(1), info) });
        }
        // With keywords the name was checked where its set was filled, and an empty list of
        // candidates says nothing about the text index there.
        if (!anyCandidate && keywordIDs.empty())
            checkTextIndexFindsNothing();
        // SQLite promises no order for these rows; sorting by path files the matches in the same
        // order each time the same question is asked.
        std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.info.getPath() < b.info.getPath(); });

        // Every match is filed under each keyword it carries; a search by name alone files them
        // all under the name as well, so that one entry lists every match. A name spelt as a
        // keyword is that keyword's entry: a match carrying it is filed there once.
        const bool byName = keywordIDs.empty();
        const SearchKey nameKey(nameText);
        CSQLiteStatement carried(m_database->handle(), "SELECT keyword FROM file_keywords WHERE file = ?1");
        for (const Match& match : matches) {
            if (byName) {
                results.keywords.insert(nameKey);
                results.results.emplace(nameKey, match.info);
            }
            carried.bind(1, match.id);
            while (carried.step())
                if (auto info = m_keywordsByID.find(carried.columnInt(0));
                    info != m_keywordsByID.end() && !(byName && info->second.mKey == nameKey)) {
                    results.keywords.insert(info->second.mKey);
                    results.results.emplace(info->second.mKey, match.info);
                }
            carried.reset();
        }
        snapshot.commit();
        // Counts files and not entries: a loop with three keywords is filed three times and
        // counted once.
        return std::int32_t(std::min<std::size_t>(matches.size(), INT32_MAX));
    } catch (const CSQLiteException& error) {
        // The error may have come after some matches were filed; half a result is not handed out.
        results.clear();
        if (!markDamagedLocked(error))
            throw;
        return 0;
    }
}

void CSearchIndex::generateKeywordList(std::vector<SearchKeyInfo>& keywords)
{
    keywords.clear();
    std::lock_guard lock(m_mutex);
    if (m_damaged)
        return;
    try {
        refreshRootsLocked();
        // Rows of keywords stay when their last file goes, so the table alone would list words
        // that nothing carries. EXISTS stops at the first file found in an enabled folder and does
        // not count them all.
        CSQLiteStatement rows(m_database->handle(),
            "SELECT k.name, k.category, k.parent FROM keywords k WHERE EXISTS (SELECT 1 FROM file_keywords fk "
            "JOIN files f ON f.id = fk.file JOIN roots r ON r.id = f.root WHERE fk.keyword = k.id AND r.enabled)");
        while (rows.step())
            keywords.emplace_back(
                SearchKey(rows.columnView(0)), std::int32_t(rows.columnInt(1)), SearchKey(rows.columnView(2)));
    } catch (const CSQLiteException& error) {
        keywords.clear();
        if (!markDamagedLocked(error))
            throw;
    }
    std::sort(keywords.begin(), keywords.end());
}

std::int32_t CSearchIndex::indexFileCount()
{
    std::lock_guard lock(m_mutex);
    try {
        // While the index is damaged this returns without asking the database, and the session's
        // own list is counted, so the folders stay listed during a repair.
        refreshRootsLocked();
    } catch (const CSQLiteException& error) {
        if (!markDamagedLocked(error))
            throw;
    }
    return std::int32_t(m_roots.size());
}

CIndexFileRef CSearchIndex::getIndexFile(std::int32_t index)
{
    std::lock_guard lock(m_mutex);
    try {
        refreshRootsLocked();
    } catch (const CSQLiteException& error) {
        if (!markDamagedLocked(error))
            throw;
    }
    // The position refers to the list as it is now: a folder removed since indexFileCount() was
    // called moves those behind it up by one.
    if (index < 0 || std::size_t(index) >= m_roots.size())
        return nullptr;
    return m_roots[std::size_t(index)];
}

CIndexFileRef CSearchIndex::addDirectory(const std::string& path)
{
    if (path.empty())
        throw zeltrix::CParamException("No folder was given to index");
    // roots.path is unique byte by byte, so a folder needs one spelling: "loops/../loops/" asked
    // for in /home/me becomes /home/me/loops. lexically_normal() keeps a closing slash, which the
    // loop drops, except for "/" itself.
    std::string folder = fs::absolute(fs::path(path)).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw zeltrix::CException(zeltrix::CException::kGeneric, "\"%s\" is not a folder", folder.c_str());
    refuseWhenReadOnly();
    std::lock_guard lock(m_mutex);
    // The file is about to be given up, and a folder written to it now would be lost, so the
    // caller is asked to come back.
    if (m_damaged)
        throw zeltrix::CException(zeltrix::CException::kGeneric, "%s",
            (m_damageNotice + " Add the folder again once the index is whole.").c_str());
    try {
        {
            CSQLiteConnection::Transaction transaction(*m_database, true);
            // A folder already there keeps its row, with its place and state, and the loop at the
            // end answers it. A new one goes behind the last: after positions 1, 2 and 5 it gets
            // 6, and in an empty table 1.
            CSQLiteStatement insert(m_database->handle(),
                "INSERT INTO roots(path, position) VALUES(?1, (SELECT coalesce(max(position), 0) + 1 FROM roots)) "
                "ON CONFLICT(path) DO NOTHING");
            insert.bindBlob(1, folder).run();
            transaction.commit();
        }
        // This connection's own commits do not move its data version. -1 makes the next line read
        // the folders again, and m_ownChanges keeps changeCount() moving.
        m_dataVersion = -1;
        ++m_ownChanges;
        refreshRootsLocked();
    } catch (const CSQLiteException& error) {
        if (markDamagedLocked(error))
            throw zeltrix::CException(zeltrix::CException::kGeneric, "%s",
                (m_damageNotice + " Add the folder again once the index is whole.").c_str());
        throw;
    }
    for (const CIndexFileRef& root : m_roots)
        if (root->getRootPath() == folder)
            return root;
    return nullptr;
}

void CSearchIndex::removeIndexFile(const CIndexFileRef& indexFile)
{
    if (!indexFile)
        return;
    refuseWhenReadOnly();
    // The row goes first, so that a run starting from now on finds no folder and watched changes
    // find no owner. Then the waiting and running jobs are dealt with, and the purge is queued
    // last.
    const std::int64_t id = indexFile->getID();
    {
        std::lock_guard lock(m_mutex);
        try {
            if (!m_damaged) {
                checkFileInPlaceLocked();
                CSQLiteStatement remove(m_database->handle(), "DELETE FROM roots WHERE id = ?1");
                remove.bind(1, id).run();
                m_dataVersion = -1;
                ++m_ownChanges;
                refreshRootsLocked();
            }
        } catch (const CSQLiteException& error) {
            if (!markDamagedLocked(error))
                throw;
        }
        // The folders of an index being made anew are those the session knows: this one no more.
        if (m_damaged) {
            std::erase(m_roots, indexFile);
            m_choicesWhileDamaged[indexFile->getRootPath()] = std::nullopt;
        }
        m_storeProblems.erase(id);
        m_awayFolders.erase(id);
        // Callers may still hold the object, which now shows an unread folder without files.
        indexFile->update(CIndexFile::kNotIndexed, 0, indexFile->getEnabled());
    }
    {
        std::lock_guard lock(m_jobMutex);
        // A dropped run is marked finished because a caller may be waiting for it in updateIndex()
        // and would not wake otherwise. The running job is just cancelled here: the worker marks
        // it once it has stopped.
        std::erase_if(m_jobs, [&](const std::shared_ptr<Job>& job) {
            const bool ofRoot = job->kind == Job::kRun && job->root == indexFile;
            if (ofRoot)
                job->finished = true;
            return ofRoot;
        });
        if (m_currentJob && m_currentJob->root == indexFile)
            m_currentJob->cancelled = true;
    }
    m_jobChanged.notify_all();
    if (m_watcher)
        m_watcher->forgetFolder(indexFile->getRootPath());
    // With a single worker the purge starts after the cancelled run has ended, so the files that
    // run stored before it stopped are removed too.
    auto purge = std::make_shared<Job>(Job::kPurge);
    purge->rootID = id;
    enqueue(purge);
}

void CSearchIndex::setEnabled(CIndexFile& indexFile, bool enabled)
{
    refuseWhenReadOnly();
    std::lock_guard lock(m_mutex);
    try {
        // Tested again after the catch and not put in an else, because the write itself may be
        // what finds the damage; the choice must then be kept for the rebuild.
        if (!m_damaged) {
            checkFileInPlaceLocked();
            CSQLiteStatement update(m_database->handle(), "UPDATE roots SET enabled = ?2 WHERE id = ?1");
            update.bind(1, indexFile.getID()).bind(2, std::int64_t(enabled)).run();
            m_dataVersion = -1;
            ++m_ownChanges;
        }
    } catch (const CSQLiteException& error) {
        if (!markDamagedLocked(error))
            throw;
    }
    // An index being made anew takes the choice from here.
    if (m_damaged)
        m_choicesWhileDamaged[indexFile.getRootPath()] = enabled;
    // The object changes last: when the write fails for another reason than damage, the exception
    // leaves it showing what the database holds.
    indexFile.update(indexFile.getState(), indexFile.getFileCount(), enabled);
}

void CSearchIndex::updateIndex(const CIndexFileRef& indexFile, bool background)
{
    if (!indexFile)
        return;
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(m_jobMutex);
        // A run still waiting will see everything changed up to now, so a second one is not
        // queued. One already running is no substitute, since it may have passed files that
        // changed after it looked at them.
        for (const auto& queued : m_jobs)
            if (queued->kind == Job::kRun && queued->reported && queued->root == indexFile)
                job = queued;
    }
    if (!job) {
        job = std::make_shared<Job>(Job::kRun);
        job->root = indexFile;
        job->reported = true;
        enqueue(job);
    }
    if (!background) {
        std::unique_lock lock(m_jobMutex);
        // The flag is set under this lock for jobs that ran, that were dropped and that enqueue()
        // refused, so the wait ends in each case. Called on the worker's own thread it would wait
        // for itself.
        m_jobChanged.wait(lock, [&] { return job->finished; });
    }
}

void CSearchIndex::getBackgroundStatus(SearchIndexingStatus& status)
{
    std::lock_guard lock(m_jobMutex);
    status = m_status;
}

bool CSearchIndex::backgroundIndexCompleted()
{
    std::lock_guard lock(m_jobMutex);
    // Just reported jobs count. Changes, purges, rebuilds and the runs queued after an overflow of
    // the watcher may still be going on when this answers true.
    if (m_currentJob && m_currentJob->reported)
        return false;
    return std::none_of(m_jobs.begin(), m_jobs.end(), [](const auto& job) { return job->reported; });
}

void CSearchIndex::stopBackgroundIndexing()
{
    std::unique_lock lock(m_jobMutex);
    // The waiting runs are dropped under the same lock that cancels the current one, so the worker
    // cannot take up the next in between. Their finished flags release callers waiting in
    // updateIndex().
    std::erase_if(m_jobs, [](const std::shared_ptr<Job>& job) {
        if (job->reported)
            job->finished = true;
        return job->reported;
    });
    // A reference of its own, because the worker lets go of m_currentJob when the job ends, while
    // the wait below still reads the job's flag.
    const std::shared_ptr<Job> current = m_currentJob;
    if (current && current->reported) {
        // What the run has stored so far stays in the index, and runJob() leaves the folder
        // partially indexed.
        current->cancelled = true;
        m_jobChanged.wait(lock, [&] { return current->finished; });
    }
    lock.unlock();
    m_jobChanged.notify_all();
}

std::int64_t CSearchIndex::changeCount()
{
    // Adds up commits of other connections, writes through m_database and, shifted far above both,
    // the number of rebuilds: a first rebuild adds 2 to the power of 40, more than the small
    // counters reach. Callers compare the sum for equality; its size means nothing. -1 stands for
    // a damaged index.
    std::lock_guard lock(m_mutex);
    if (m_damaged)
        return -1;
    try {
        checkFileInPlaceLocked();
        // An index made anew starts its data version again: its generation keeps the count moving.
        return m_database->dataVersion() + m_ownChanges + (m_generation << 40);
    } catch (const CSQLiteException& error) {
        if (!markDamagedLocked(error))
            throw;
        return -1;
    }
}

void CSearchIndex::synchronizeWithFileChanges()
{
    if (!m_watcher)
        return; // an index that is only searched follows no changes
    // The barrier is queued by the watcher's callback and not here, so that it stands behind
    // changes the watcher still had to hand over. Jobs are taken in order, so those changes have
    // been dealt with when the barrier is finished.
    auto barrier = std::make_shared<Job>(Job::kBarrier);
    m_watcher->synchronize([this, barrier] { enqueue(barrier); });
    std::unique_lock lock(m_jobMutex);
    m_jobChanged.wait(lock, [&] { return barrier->finished; });
}

void CSearchIndex::enqueue(std::shared_ptr<Job> job, bool first)
{
    {
        // markDamagedLocked() and applyChanges() come here with m_mutex held, so the order is
        // m_mutex before m_jobMutex; code holding m_jobMutex must not lock m_mutex. A job that no
        // worker will run is finished at once, so that whoever waits for it goes on.
        std::lock_guard lock(m_jobMutex);
        if (m_quitting || m_readOnly)
            job->finished = true;
        else if (first)
            m_jobs.push_front(std::move(job));
        else
            m_jobs.push_back(std::move(job));
    }
    m_jobChanged.notify_all();
}

// Without a job, as in the reading of new folders by applyChanges(), just the closing of the index
// stops the work.
bool CSearchIndex::shouldStop(const Job* job) const { return m_quitting || (job && job->cancelled); }

// Prepared once for the worker's connection and used for all its jobs; a statement stepped to a
// row has to be reset before it is bound again. On a known path upsert changes the row in place,
// so the file keeps its id, by which its keyword links and its entry in the text index refer to
// it.
struct CSearchIndex::WorkerStatements {
    explicit WorkerStatements(sqlite3* database)
        : upsert(database,
            "INSERT INTO files(root, path, name, modified, size, inode, tempo, root_note, beats, ts_top, ts_bottom, "
            "scale, flags) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
            "ON CONFLICT(path) DO UPDATE SET root = excluded.root, name = excluded.name, "
            "modified = excluded.modified, size = excluded.size, inode = excluded.inode, tempo = excluded.tempo, "
            "root_note = excluded.root_note, beats = excluded.beats, ts_top = excluded.ts_top, "
            "ts_bottom = excluded.ts_bottom, scale = excluded.scale, flags = excluded.flags RETURNING id")
        , clearKeywords(database, "DELETE FROM file_keywords WHERE file = ?1")
        , addKeyword(
              database, "INSERT INTO keywords(name, category, parent) VALUES(?1, ?2, ?3) ON CONFLICT(name) DO NOTHING")
        , keywordID(database, "SELECT id FROM keywords WHERE name = ?1")
        , link(database, "INSERT OR IGNORE INTO file_keywords(keyword, file) VALUES(?1, ?2)")
        , removePath(database, "DELETE FROM files WHERE path = ?1")
        , removeBelow(database, "DELETE FROM files WHERE path >= ?1 AND path < ?2")
        , stampsBelow(database, "SELECT path, modified, size, inode, root FROM files WHERE path >= ?1 AND path < ?2")
        , stampOf(database, "SELECT modified, size, inode, root FROM files WHERE path = ?1")
        , rootExists(database, "SELECT path FROM roots WHERE id = ?1")
        , rootState(database, "UPDATE roots SET state = ?2 WHERE id = ?1")
        , rootCount(database,
              "UPDATE roots SET file_count = (SELECT count(*) FROM files WHERE root = ?1) WHERE id = ?1 "
              "RETURNING file_count")
        , roots(database, "SELECT id, path, state FROM roots")
        , purge(database, "DELETE FROM files WHERE id IN (SELECT id FROM files WHERE root = ?1 LIMIT 512)")
    {
    }
    CSQLiteStatement upsert, clearKeywords, addKeyword, keywordID, link, removePath, removeBelow, stampsBelow, stampOf,
        rootExists, rootState, rootCount, roots, purge;
};

void CSearchIndex::runWorker()
{
    // If this fails m_statements stays null and the worker passes over its jobs, except for a
    // rebuild, which prepares the statements for the file it opens.
    try {
        m_statements = std::make_unique<WorkerStatements>(m_workerDatabase->handle());
    } catch (const std::exception& error) {
        std::lock_guard lock(m_mutex);
        markDamagedLocked(error);
    }
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(m_jobMutex);
            const auto ready = [&] { return m_quitting || !m_jobs.empty(); };
            // With no folder away the worker sleeps until there is a job; otherwise it also wakes
            // every 500 ms to look for those folders. m_awaitedRoots is used on this thread alone
            // and so needs no lock.
            if (m_awaitedRoots.empty())
                m_jobChanged.wait(lock, ready);
            else if (!m_jobChanged.wait_for(lock, kAwaitedFolderInterval, ready)) {
                lock.unlock();
                readReturnedFolders();
                continue;
            }
            // What is still queued is not run, but it is marked finished, or callers waiting for
            // it would not wake.
            if (m_quitting) {
                for (const auto& dropped : m_jobs)
                    dropped->finished = true;
                m_jobs.clear();
                lock.unlock();
                m_jobChanged.notify_all();
                break;
            }
            job = m_jobs.front();
            m_jobs.pop_front();
            m_currentJob = job;
        }
        try {
            bool damaged = false;
            {
                std::lock_guard lock(m_mutex);
                // A file made anew by another program is opened again before anything is written to the old one.
                if (!m_damaged && job->kind != Job::kRebuild)
                    try {
                        checkFileInPlaceLocked();
                    } catch (const std::exception& error) {
                        markDamagedLocked(error);
                    }
                damaged = m_damaged;
            }
            // Nothing is read into a damaged index: the folders are read again once it is made anew.
            if (job->kind == Job::kRebuild)
                rebuild();
            else if (m_statements && !damaged) {
                runJob(*job);
                if (job->kind == Job::kChanges) {
                    std::lock_guard lock(m_mutex);
                    m_storeProblems.erase(0);
                }
            }
        } catch (const std::exception& error) {
            m_workerKeywordIDs.clear();
            std::lock_guard lock(m_mutex);
            if (!markDamagedLocked(error)) {
                std::fprintf(
                    stderr, "The loop index %s could not be brought up to date: %s\n", m_path.c_str(), error.what());
                m_storeProblems[0] = "Changes in your loop folders could not be stored in the loop index "
                    + m_path.string() + " (" + error.what()
                    + "). They are stored when the folders are read again: choose them in Set Up and use Index Now.";
            }
        }
        {
            // Reached after an exception too, since a waiting caller depends on the flag. Both
            // changes happen under one lock, so nobody sees a finished job that is still the
            // current one.
            std::lock_guard lock(m_jobMutex);
            job->finished = true;
            m_currentJob.reset();
        }
        m_jobChanged.notify_all();
    }
    // Dropped while the connection they were prepared on is still open.
    m_statements.reset();
}

void CSearchIndex::readReturnedFolders()
{
    // A copy, because the loop below erases from m_awaitedRoots, and because stat() can take long
    // on a slow or remote disk and should not hold up searches by keeping m_mutex.
    std::vector<std::pair<std::int64_t, CIndexFileRef>> awaited;
    {
        std::lock_guard lock(m_mutex);
        for (const std::int64_t id : m_awaitedRoots)
            awaited.emplace_back(id, m_damaged ? nullptr : rootByIDLocked(id));
    }
    for (const auto& [id, root] : awaited) {
        struct stat status;
        if (!root)
            m_awaitedRoots.erase(id); // removed, or the index is being made anew
        else if (::stat(root->getRootDirectory(), &status) == 0 && S_ISDIR(status.st_mode)) {
            // Taken off the list before the run. If the folder is gone again by then, runJob()
            // puts it back.
            m_awaitedRoots.erase(id);
            auto job = std::make_shared<Job>(Job::kRun);
            job->root = root;
            job->reported = true;
            enqueue(job);
        }
    }
}

void CSearchIndex::runJob(Job& job)
{
    switch (job.kind) {
    case Job::kBarrier:
    case Job::kRebuild:
        return;
    case Job::kPurge:
        purgeRoot(job.rootID);
        return;
    case Job::kChanges:
        applyChanges(job.changes);
        return;
    case Job::kRun:
        break;
    }
    const std::int64_t id = job.root->getID();
    std::string rootPath;
    {
        // The table is asked and not m_roots, because a row deleted by any program means that the
        // folder must not be filled again.
        auto& exists = m_statements->rootExists;
        exists.bind(1, id);
        const bool found = exists.step();
        if (found)
            rootPath = exists.columnBytes(0);
        exists.reset();
        if (!found)
            return; // removed while it waited
    }
    Progress reporter { *this };
    Progress* progress = job.reported ? &reporter : nullptr;
    if (progress)
        progress->update([&](SearchIndexingStatus& status) {
            status = {};
            status.stage = SearchIndexingStatus::kPreparing;
            status.indexFile = job.root;
        });
    // Sets the stage by which somebody following the status learns that the run is over. From here
    // on each return is preceded by it; an exception is not.
    auto finish = [&](std::int32_t read, std::int32_t total) {
        if (progress)
            progress->update([&](SearchIndexingStatus& status) {
                status.stage = SearchIndexingStatus::kFinished;
                status.finishedIndexed = read;
                status.finishedTotal = total;
            });
    };
    const std::int32_t previous = job.root->getState();
    // kStarted counts as a first run too: openDatabase() gives that state to folders put back in
    // an index made anew, of which nothing has been read yet.
    const bool firstRun = previous == CIndexFile::kNotIndexed || previous == CIndexFile::kStarted;
    struct stat place;
    if (::stat(rootPath.c_str(), &place) != 0 || !S_ISDIR(place.st_mode)) {
        // Gone for now (an unmounted disk): what it held stays as it was, and it is read once it is back.
        m_awaitedRoots.insert(id);
        // The two states that mean a reading under way are replaced, since none is; a folder read
        // before keeps its state while its disk is away. Left in kStarted, it would also keep a
        // repair from ending until the disk returns.
        if (previous == CIndexFile::kStarted || previous == CIndexFile::kReindexing)
            updateRootState(id, CIndexFile::kPartiallyIndexed);
        finish(0, job.root->getFileCount());
        return;
    }
    // When a disk is unmounted during the reading, its empty mount point remains at the same path
    // and looks like a folder whose files were all deleted. Its identity differs, which is how
    // synchronizeFolder() tells the two apart.
    const FileIdentity identity = identityOf(place);
    updateRootState(id, firstRun ? CIndexFile::kStarted : CIndexFile::kReindexing);
    ReadingResult reading;
    try {
        reading = synchronizeFolder(id, rootPath, rootPath, &job, progress, &identity);
    } catch (const CSQLiteException& error) {
        {
            std::lock_guard lock(m_mutex);
            // A damaged or replaced file is not this folder's trouble: the exception goes on to
            // runWorker(), which marks the index damaged.
            if (error.meansDamagedFile() || fileReplacedLocked())
                throw;
        }
        // Not stored (a full disk): the folder is not read, whatever part of it was stored, and the
        // user is told what to do.
        std::fprintf(stderr, "The loop index %s could not store the loops of %s: %s\n", m_path.c_str(),
            rootPath.c_str(), error.what());
        m_workerKeywordIDs.clear();
        // A full disk may refuse this small write as well. The state is then set in the object
        // alone, so that the session at least shows the folder as not fully read.
        try {
            updateRootState(id, CIndexFile::kPartiallyIndexed);
        } catch (const CSQLiteException&) {
            std::lock_guard lock(m_mutex);
            job.root->setState(CIndexFile::kPartiallyIndexed);
        }
        finish(0, job.root->getFileCount());
        std::lock_guard lock(m_mutex);
        m_storeProblems[id] = error.getPrimaryCode() == SQLITE_FULL
            ? "The loops of " + rootPath + " could not all be stored: the disk that holds the loop index "
                + m_path.string() + " is full (" + error.what()
                + "). Make room on it, then choose the folder in Set Up and use Index Now."
            : "The loops of " + rootPath + " could not all be stored in the loop index " + m_path.string() + " ("
                + error.what() + "). Choose the folder in Set Up and use Index Now to read it again.";
        return;
    }
    std::int32_t state = CIndexFile::kIndexed;
    switch (reading.outcome) {
    case Reading::kDone:
        break;
    case Reading::kStopped:
        state = CIndexFile::kPartiallyIndexed;
        break;
    case Reading::kMissing:
    case Reading::kMoved:
        // Never taken as read with part of its loops: read again once it is back.
        state = CIndexFile::kPartiallyIndexed;
        m_awaitedRoots.insert(id);
        break;
    }
    updateRootState(id, state);
    const std::int32_t total = updateRootFileCount(id);
    {
        std::lock_guard lock(m_mutex);
        // A run that was stopped leaves the messages as they are, as it neither read the folder
        // whole nor found it gone.
        if (reading.outcome == Reading::kDone) {
            m_storeProblems.erase(id);
            m_storeProblems.erase(0);
            m_awayFolders.erase(id);
        } else if (reading.outcome != Reading::kStopped)
            m_awayFolders[id] = rootPath;
    }
    finish(reading.read, total);
}

void CSearchIndex::walk(const std::string& top, std::vector<FoundFile>& found, Progress* progress, Job* job,
    std::vector<std::string>* vanished)
{
    // Folders still to visit are kept in a list and not in recursive calls, so a very deep tree
    // cannot exhaust the stack. The last one found is visited first.
    std::vector<std::string> folders { top };
    // Device and inode of the folders listed so far: one that can be reached by two paths, such as
    // through a second mount, is listed once, and a circle comes to an end.
    std::set<std::pair<dev_t, ino_t>> visited;
    while (!folders.empty() && !shouldStop(job)) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        struct stat status;
        if (::stat(folder.c_str(), &status) != 0) {
            // These two errors mean that the folder disappeared after its parent was listed, which
            // may be a sign that the whole disk went away; the caller looks into it. Others, such
            // as a lack of permission, just leave the folder out.
            if (vanished && (errno == ENOENT || errno == ENOTDIR))
                vanished->push_back(folder);
            continue;
        }
        if (!visited.emplace(status.st_dev, status.st_ino).second)
            continue;
        // Watched before it is listed: a file made meanwhile is reported rather than missed.
        m_watcher->watchFolder(folder);
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) {
            if (vanished && (errno == ENOENT || errno == ENOTDIR))
                vanished->push_back(folder);
            continue; // unreadable: skipped, the rest goes on
        }
        // "/" already ends in a slash. Adding another would give "//a.wav", which is not the path
        // under which the file is known.
        const std::string prefix = folder == "/" ? folder : folder + '/';
        std::size_t foundBefore = found.size();
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (name[0] == '.')
                continue; // ".", ".." and hidden files, such as other systems' resource forks
            unsigned char type = entry->d_type;
            std::string path = prefix + name;
            if (type == DT_DIR) {
                folders.push_back(std::move(path));
                continue;
            }
            if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN)
                continue;
            // Some file systems leave d_type open, and the entry itself is then asked. Links are
            // not followed here, so a link to a folder is still not taken for a folder.
            if (type == DT_UNKNOWN) {
                struct stat own;
                if (::fstatat(::dirfd(listing), name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                if (S_ISDIR(own.st_mode)) {
                    folders.push_back(std::move(path));
                    continue;
                }
            }
            // The name is tested before the file is asked for its status, which spares a system
            // call for each file of another kind.
            if (!CIndexedFileReader::isLoopFileName(name))
                continue;
            // Links to files are followed; links to folders are not, so no folder is walked twice.
            struct stat file;
            if (::fstatat(::dirfd(listing), name, &file, 0) != 0 || !S_ISREG(file.st_mode))
                continue;
            // The time is kept in nanoseconds: 2 seconds and 5 nanoseconds give 2000000005.
            // applyChanges() builds its stamp in the same way, and the two must agree, or each
            // would take what the other stored for changed.
            found.push_back({ std::move(path), std::int64_t(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec,
                std::int64_t(file.st_size), std::int64_t(file.st_ino) });
        }
        ::closedir(listing);
        if (progress && found.size() != foundBefore)
            progress->update([&](SearchIndexingStatus& status) { status.preparingFound = std::int32_t(found.size()); });
    }
}

// Brings the rows below one folder in line with the disk: it lists the files, deletes rows whose
// file is gone, and reads in batches those that are new or whose stamp differs. runJob() gives a
// whole root with its identity; applyChanges() gives a new folder inside a root and no identity,
// which leaves out the checks for a root that moved away.
CSearchIndex::ReadingResult CSearchIndex::synchronizeFolder(std::int64_t rootID, const std::string& rootPath,
    const std::string& folder, Job* job, Progress* progress, const FileIdentity* rootIdentity)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return { 0, Reading::kMissing };
    // Whether the root is still the folder the reading began in, at its name.
    auto rootInPlace = [&] {
        struct stat now;
        return !rootIdentity || (::stat(rootPath.c_str(), &now) == 0 && identityOf(now) == *rootIdentity);
    };
    std::vector<FoundFile> found;
    std::vector<std::string> vanished;
    walk(folder, found, progress, job, rootIdentity ? &vanished : nullptr);
    // A list cut short must not be compared with the database: files the walk had not reached
    // would look deleted and lose their rows.
    if (shouldStop(job))
        return { 0, Reading::kStopped };
    // A root that moved away, or came back after folders of it could not be walked, was not
    // walked whole: nothing is taken as gone from it.
    if (!rootInPlace() || std::any_of(vanished.begin(), vanished.end(), [](const std::string& path) {
            struct stat now;
            return ::stat(path.c_str(), &now) == 0;
        }))
        return { 0, Reading::kMoved };

    struct Known {
        IndexedFile::Stamp stamp;
        std::int64_t root;
    };
    std::unordered_map<std::string, Known> known;
    // Covers the rows with a path below the folder, whatever root they carry, so a row left from
    // another root is found here as well.
    const auto [low, high] = rangeBelow(folder);
    auto& stamps = m_statements->stampsBelow;
    stamps.bindBlob(1, low).bindBlob(2, high);
    while (stamps.step())
        known.emplace(stamps.columnBytes(0),
            Known { { stamps.columnInt(1), stamps.columnInt(2), stamps.columnInt(3) }, stamps.columnInt(4) });
    stamps.reset();

    const std::int32_t total = std::int32_t(found.size());
    if (progress)
        progress->update([&](SearchIndexingStatus& s) {
            s.stage = SearchIndexingStatus::kSynchronizing;
            s.synchronizingTotal = total;
        });
    std::vector<const FoundFile*> toRead;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const FoundFile& file = found[i];
        const auto entry = known.find(file.path);
        // A row with another root's id counts as changed even when its stamp is equal, so that the
        // file is stored again under this root.
        const bool unchanged = entry != known.end() && entry->second.root == rootID
            && entry->second.stamp == IndexedFile::Stamp { file.modified, file.size, file.inode };
        // Each file found takes its row out of the map, so what is left after the loop are the
        // rows without a file.
        if (entry != known.end())
            known.erase(entry);
        if (!unchanged)
            toRead.push_back(&file);
        // Reported every 512 files and at the last one, so as not to lock m_jobMutex for each:
        // with 1000 files, at 512 and at 1000.
        if (progress && ((i + 1) % 512 == 0 || i + 1 == found.size()))
            progress->update([&](SearchIndexingStatus& s) { s.synchronizingCurrent = std::int32_t(i + 1); });
    }
    if (!known.empty()) {
        // One transaction for all of them, so a search sees them go together. The triggers of
        // kSchema take their names and keyword links along.
        CSQLiteConnection::Transaction transaction(*m_workerDatabase, true);
        for (const auto& gone : known)
            m_statements->removePath.bindBlob(1, gone.first).run();
        transaction.commit();
    }

    if (progress)
        progress->update([&](SearchIndexingStatus& s) {
            s.stage = SearchIndexingStatus::kIndexing;
            s.indexingTotal = std::int32_t(toRead.size());
        });
    const CSearchVocabulary& vocabulary = CSearchVocabulary::shared();
    // How much of a path to cut off, its slash included: for the root "/loops" it is 7, which
    // leaves "drums/a.wav" of "/loops/drums/a.wav", and for "/" it is 1. The reader is given this
    // part beside the full path.
    const std::size_t rootLength = rootPath == "/" ? 1 : rootPath.size() + 1;
    auto readFile = [&](const FoundFile& file) {
        ++m_filesRead;
        return CIndexedFileReader::read(file.path, std::string_view(file.path).substr(rootLength),
            { file.modified, file.size, file.inode }, vocabulary);
    };
    std::size_t next = 0;
    std::vector<std::pair<std::string, std::optional<IndexedFile>>> batch;
    // Runs parallel to batch, entry for entry, so that a file that failed can be read a second
    // time from its original record.
    std::vector<const FoundFile*> batchFiles;
    while (next < toRead.size() && !shouldStop(job)) {
        const auto started = std::chrono::steady_clock::now();
        batch.clear();
        batchFiles.clear();
        // A batch ends at 256 files or after 100 ms, whichever comes first. The time is looked at
        // before a file is read, so a single file that takes longer is still stored, in a batch
        // that ends with it.
        while (next < toRead.size() && batch.size() < kBatchFiles && !shouldStop(job)
            && std::chrono::steady_clock::now() - started < kBatchTime) {
            const FoundFile& file = *toRead[next++];
            batch.emplace_back(file.path, readFile(file));
            batchFiles.push_back(&file);
        }
        // A file that could not be read is dropped from the index only while its root is in its
        // place; one that is there again (its root moved away and back) is read once more.
        bool moved = false;
        if (rootIdentity && std::any_of(batch.begin(), batch.end(), [](const auto& entry) { return !entry.second; })) {
            for (std::size_t i = 0; i < batch.size(); ++i)
                if (!batch[i].second && ::access(batch[i].first.c_str(), F_OK) == 0)
                    batch[i].second = readFile(*batchFiles[i]);
            // Looked at after the second reading. With the root in its place the failures are the
            // files' own and their rows are deleted; otherwise the failed entries leave the batch,
            // so their rows stay, while what could be read is still stored.
            if (!rootInPlace()) {
                moved = true;
                std::erase_if(batch, [](const auto& entry) { return !entry.second; });
            }
        }
        pauseForTests(&TestPauses::beforeBatch);
        writeBatch(batch, rootID);
        updateRootFileCount(rootID);
        {
            // Asked after the write: if the file was replaced meanwhile, the batch went into the
            // old one, and the reading must not go on there.
            std::lock_guard lock(m_mutex);
            checkFileInPlaceLocked();
        }
        if (progress)
            progress->update([&](SearchIndexingStatus& s) { s.indexingCurrent = std::int32_t(next); });
        if (moved)
            return { std::int32_t(next), Reading::kMoved };
    }
    return { std::int32_t(next), shouldStop(job) ? Reading::kStopped : Reading::kDone };
}

void CSearchIndex::writeBatch(
    std::vector<std::pair<std::string, std::optional<IndexedFile>>>& batch, std::int64_t rootID)
{
    if (batch.empty())
        return;
    // Ids made in a transaction that rolls back are gone with it.
    const foundation::ScopeFailure forgetKeywordIDs([this] { m_workerKeywordIDs.clear(); });
    // Entries to store and entries to delete share one transaction. When one fails none of the
    // batch is kept, its stamps included, so the next run finds the same files new or changed and
    // reads them again.
    CSQLiteConnection::Transaction transaction(*m_workerDatabase, true);
    for (const auto& [path, file] : batch) {
        if (file)
            storeFile(*file, rootID);
        else
            m_statements->removePath.bindBlob(1, path).run(); // no longer a loop file we can read
    }
    transaction.commit();
}

void CSearchIndex::storeFile(const IndexedFile& file, std::int64_t rootID)
{
    auto& upsert = m_statements->upsert;
    const std::int64_t flags = (file.info.numberOfBeatsDerived ? kFlagBeatsDerived : 0)
        | (file.info.transientsDerived ? kFlagTransientsDerived : 0)
        | (file.info.searchTagsDerived ? kFlagSearchTagsDerived : 0);
    upsert.bind(1, rootID)
        .bindBlob(2, file.path)
        .bindText(3, file.name)
        .bind(4, file.stamp.modified)
        .bind(5, file.stamp.size)
        .bind(6, file.stamp.inode)
        .bind(7, double(file.info.tempo))
        .bind(8, std::int64_t(file.info.rootNote))
        .bind(9, std::int64_t(file.info.numberOfBeats))
        .bind(10, std::int64_t(file.timeSignatureTop))
        .bind(11, std::int64_t(file.timeSignatureBottom))
        .bind(12, std::int64_t(file.scaleType))
        .bind(13, flags);
    if (!upsert.step()) {
        upsert.reset();
        return;
    }
    const std::int64_t fileID = upsert.columnInt(0);
    upsert.reset();
    // The links are written afresh, because a changed file may have lost keywords it carried
    // before.
    m_statements->clearKeywords.bind(1, fileID).run();
    for (const SearchKeyInfo& keyword : file.keywords) {
        const std::string name(keyword.mKey.name());
        // Once a keyword has been met its id comes from this map, which saves an insert and a
        // lookup for each further file that carries it.
        auto known = m_workerKeywordIDs.find(name);
        if (known == m_workerKeywordIDs.end()) {
            // A keyword already in the table keeps the category and parent it was first stored
            // with. Its id has to be looked up separately, since an insert that does nothing gives
            // none.
            m_statements->addKeyword.bindBlob(1, name)
                .bind(2, std::int64_t(keyword.mCategory))
                .bindBlob(3, keyword.mParent.name())
                .run();
            auto& lookup = m_statements->keywordID;
            lookup.bindBlob(1, name);
            if (!lookup.step()) {
                lookup.reset();
                continue;
            }
            known = m_workerKeywordIDs.emplace(name, lookup.columnInt(0)).first;
            lookup.reset();
        }
        // The statement ignores a link that exists, so a keyword listed twice for one file makes a
        // single row.
        m_statements->link.bind(1, known->second).bind(2, fileID).run();
    }
}

void CSearchIndex::updateRootState(std::int64_t rootID, std::int32_t state)
{
    // Written to the file first and without m_mutex, as the statement belongs to the worker's
    // connection; the lock is taken for the shared object alone. If the write throws, the object
    // keeps its old state.
    m_statements->rootState.bind(1, rootID).bind(2, std::int64_t(state)).run();
    std::lock_guard lock(m_mutex);
    if (CIndexFileRef root = rootByIDLocked(rootID))
        root->setState(state);
}

std::int32_t CSearchIndex::updateRootFileCount(std::int64_t rootID)
{
    // Counts the rows again instead of adding and subtracting, so the number cannot drift when
    // files are replaced or removed by several ways. For a folder whose row is gone no row comes
    // back, and the answer is 0.
    auto& count = m_statements->rootCount;
    count.bind(1, rootID);
    const std::int32_t files = count.step() ? std::int32_t(count.columnInt(0)) : 0;
    count.reset();
    std::lock_guard lock(m_mutex);
    if (CIndexFileRef root = rootByIDLocked(rootID))
        root->setFileCount(files);
    return files;
}

// Removed paths come before changed files, so a file deleted and made again under one name within
// a report ends up stored. New folders come last and are walked whole, and files already stored by
// then are recognised by their stamps.
void CSearchIndex::applyChanges(CFileChangeWatcher::Changes& changes)
{
    struct Root {
        std::int64_t id;
        std::string path;
        std::int32_t state;
    };
    std::vector<Root> roots;
    auto& rows = m_statements->roots;
    while (rows.step())
        roots.push_back({ rows.columnInt(0), rows.columnBytes(1), std::int32_t(rows.columnInt(2)) });
    rows.reset();
    // The deepest root holding the path owns it.
    auto rootOf = [&roots](const std::string& path) -> const Root* {
        // With the roots "/loops" and "/loops/drums", "/loops/drums/a.wav" belongs to the second,
        // whose path is longer. The list was just read from the database, so a folder removed
        // before that has no entry and the answer may be null.
        const Root* owner = nullptr;
        for (const Root& root : roots)
            if (isBelowOrAt(path, root.path) && (!owner || root.path.size() > owner->path.size()))
                owner = &root;
        return owner;
    };

    if (changes.overflowed) {
        // After an overflow the report is incomplete, so folders that have been read are read
        // whole again. These runs are not marked as reported: the status somebody follows stays
        // undisturbed, and stopBackgroundIndexing() leaves them alone.
        std::lock_guard lock(m_mutex);
        for (const CIndexFileRef& root : m_roots)
            if (root->getState() != CIndexFile::kNotIndexed) {
                auto job = std::make_shared<Job>(Job::kRun);
                job->root = root;
                enqueue(job);
            }
    }

    std::set<std::int64_t> touched;
    if (!changes.removedPaths.empty()) {
        CSQLiteConnection::Transaction transaction(*m_workerDatabase, true);
        for (const std::string& path : changes.removedPaths) {
            // What is gone can no longer be asked whether it was a file or a folder, so both are
            // tried: the row with that path and the rows below it. The one that does not apply
            // matches nothing.
            m_statements->removePath.bindBlob(1, path).run();
            const auto [low, high] = rangeBelow(path);
            m_statements->removeBelow.bindBlob(1, low).bindBlob(2, high).run();
            if (const Root* root = rootOf(path))
                touched.insert(root->id);
        }
        transaction.commit();
        for (const std::string& path : changes.removedPaths)
            m_watcher->forgetFolder(path);
    }

    const CSearchVocabulary& vocabulary = CSearchVocabulary::shared();
    std::map<std::int64_t, std::vector<std::pair<std::string, std::optional<IndexedFile>>>> batches;
    for (const std::string& path : changes.changedFiles) {
        const Root* root = rootOf(path);
        // A report about a root's own path names no file in it, and for a root such as "/loops"
        // the substr() further down would begin beyond the end of the path and throw.
        if (!root || root->path == path)
            continue;
        struct stat status;
        auto& batch = batches[root->id];
        // Gone again since it was reported: an entry without a record makes writeBatch() delete
        // its row.
        if (::stat(path.c_str(), &status) != 0) {
            batch.emplace_back(path, std::nullopt);
            continue;
        }
        if (!S_ISREG(status.st_mode))
            continue;
        const IndexedFile::Stamp stamp { std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            std::int64_t(status.st_size), std::int64_t(status.st_ino) };
        auto& known = m_statements->stampOf;
        known.bindBlob(1, path);
        // The same test as in synchronizeFolder(). It saves reading a file that a run has already
        // stored since the change was reported.
        const bool unchanged = known.step()
            && IndexedFile::Stamp { known.columnInt(0), known.columnInt(1), known.columnInt(2) } == stamp
            && known.columnInt(3) == root->id;
        known.reset();
        if (unchanged)
            continue;
        const std::size_t rootLength = root->path == "/" ? 1 : root->path.size() + 1;
        batch.emplace_back(
            path, CIndexedFileReader::read(path, std::string_view(path).substr(rootLength), stamp, vocabulary));
        ++m_filesRead;
    }
    // A batch may be empty when the files reported for a root turned out unchanged; writeBatch()
    // then returns without opening a transaction.
    for (auto& [rootID, batch] : batches) {
        writeBatch(batch, rootID);
        touched.insert(rootID);
    }
    // A folder moved in with its contents may be reported by its own name alone, so it is walked.
    // Inside a root that was not read yet it is passed over, until updateIndex() reads that root
    // as a whole.
    for (const std::string& folder : changes.newFolders)
        if (const Root* root = rootOf(folder); root && root->state != CIndexFile::kNotIndexed) {
            synchronizeFolder(root->id, root->path, folder, nullptr, nullptr);
            touched.insert(root->id);
        }
    for (const std::int64_t id : touched)
        updateRootFileCount(id);
}

void CSearchIndex::purgeRoot(std::int64_t rootID)
{
    // In slices, each its own transaction: a large folder's removal never holds the database long.
    while (!m_quitting) {
        CSQLiteConnection::Transaction transaction(*m_workerDatabase, true);
        m_statements->purge.bind(1, rootID).run();
        // Counts the rows the statement deleted itself, without those its triggers removed. 1100
        // files go in slices of 512, 512 and 76, and a fourth round finds 0 and ends the loop.
        const int removed = sqlite3_changes(m_workerDatabase->handle());
        transaction.commit();
        if (removed == 0)
            break;
    }
}

} // namespace loop
