#pragma once
// The loop index behind every search engine of a process: one database file (SQLite, write-ahead
// log, so that several processes may use it at once), one worker thread that walks folders and
// reads files into it, and one watcher that keeps it up to date as files change. Engines share
// it through open(); it closes when the last one lets go.
//
// The caller's thread only reads and makes small changes: searches, the keyword list, adding,
// removing and enabling folders. Reading files and removing their records happen on the worker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Plinthe/Search/CFileChangeWatcher.h"
#include "Plinthe/Search/CIndexFile.h"
#include "Plinthe/Search/IIndexFileOwner.h"
#include "Plinthe/Search/OrganizedSearchResults.h"
#include "Plinthe/Search/SearchFilters.h"
#include "Plinthe/Search/SearchIndexingStatus.h"
#include "Plinthe/Search/SearchKey.h"
#include "Zeltrix/CString.h"

struct sqlite3;

namespace loop {

class CSQLiteConnection;
class CSQLiteStatement;
class CSearchVocabulary;
struct IndexedFile;

class CSearchIndex final : public std::enable_shared_from_this<CSearchIndex>, public IIndexFileOwner {
public:
    // "loop-index.sqlite" in the program family's folder of the user's data ($XDG_DATA_HOME, else
    // ~/.local/share).
    static std::filesystem::path defaultPath();
    // The index of that file, shared with every engine of the process that has it open. A file
    // that is damaged or not ours (pages that fail SQLite's check, another schema version, other
    // tables, columns or indexes than this version makes, a text index that does not find the
    // names of its files) is moved aside (its name gets ".damaged-" and the time) and a new index
    // is made; the folders a damaged index still names are kept as they were (in or out of
    // searches, read or not) and those that were read are read again. Damage met later, by any
    // question or by the indexing, does the same while the session runs: the index is made anew
    // with the folders the session knows. Programs that meet the same damage at once move the
    // file aside once: the others open the index made anew, as does a program that finds the
    // file at its name replaced. The notice says what was done, and that the folders are being
    // read, until they are. The index, its logs and its folder are kept readable by this account alone.
    // Where the file's folder cannot be written, an intact index of the user's there is opened for
    // searching only; without one, or where the place is not the user's (CIndexPlace), the session
    // keeps a private index in the user's runtime folder ($XDG_RUNTIME_DIR), and throws
    // zeltrix::CException where that is missing or not the user's alone. An index is never kept in
    // a place other accounts share, nor one another account made read.
    static std::shared_ptr<CSearchIndex> open(const std::filesystem::path& path);
    // "loop-index.sqlite" in the program family's folder of $XDG_RUNTIME_DIR, made owner-only;
    // throws zeltrix::CException when that folder, or a file in it, belongs to another account.
    static std::filesystem::path privatePath();

    ~CSearchIndex();
    CSearchIndex(const CSearchIndex&) = delete;
    CSearchIndex& operator=(const CSearchIndex&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // An index opened for searching only: folders cannot be added, removed or read into it.
    bool isReadOnly() const { return m_readOnly; }
    // Why indexing is paused, where the index is kept instead of its own place, that it is being
    // made anew after damage or was, whether its folders are still being read again, and folders
    // that could not be read to their end (a full disk, a folder moved away while it was read),
    // for the user; empty for an index in its own place that has nothing to tell.
    std::string notice();
    // Whether the index is being mended (damage met, or made anew with its folders still being
    // read again), and how many repairs of the session have ended: what a view showed meanwhile
    // is worth asking again.
    struct RepairState {
        bool underWay = false;
        std::int64_t ended = 0;
    };
    RepairState repairState();

    // Where tests widen a window too short to meet by chance. whileRepairing runs under the lock
    // that makes a repair one step for every program on the index, after the file was judged
    // damaged and before it is moved aside; beforeBatch runs on the worker before each batch of a
    // folder's reading is written. Empty functions for none.
    struct TestPauses {
        std::function<void()> whileRepairing;
        std::function<void()> beforeBatch;
    };
    static void setTestPauses(TestPauses pauses);

    std::int32_t search(const std::vector<SearchKey>& keywords, const SearchFilters& filters,
        const zeltrix::CStringRef& name, std::int32_t rootNote, OrganizedSearchResults& results);
    void generateKeywordList(std::vector<SearchKeyInfo>& keywords);

    std::int32_t indexFileCount();
    CIndexFileRef getIndexFile(std::int32_t index);
    CIndexFileRef addDirectory(const std::string& path);
    void removeIndexFile(const CIndexFileRef& indexFile);
    void setEnabled(CIndexFile& indexFile, bool enabled) override;

    // Background runs queue behind each other; a run in the foreground is done when this returns.
    void updateIndex(const CIndexFileRef& indexFile, bool background);
    void getBackgroundStatus(SearchIndexingStatus& status);
    bool backgroundIndexCompleted();
    // Ends the running run after the file it is reading and drops the queued ones; what is read
    // stays in the index.
    void stopBackgroundIndexing();

    // Every file change reported before the call is in the index when it returns.
    void synchronizeWithFileChanges();
    // Changes whenever what the index holds may have changed, by this process or another: a
    // cheap question for views that follow the index.
    std::int64_t changeCount();
    // Files read from disk since the index was opened, by any run or change.
    std::int64_t filesRead() const { return m_filesRead.load(); }
    bool isWatchingFiles() const { return m_watcher && m_watcher->isWatching(); }

private:
    struct Job;
    struct Progress;
    struct WorkerStatements;
    struct FoundFile {
        std::string path;
        std::int64_t modified, size, inode;
    };
    struct RootRow {
        std::int64_t id;
        std::string path;
        std::int32_t state, fileCount;
        bool enabled;
    };

    // A folder read from an index that is made anew: its row's id (0 for a new one), whether it
    // takes part in searches and whether it was read are kept where the session (or the damaged
    // file) knew them.
    struct SalvagedRoot {
        std::string path;
        std::int64_t id = 0;
        bool enabled = true;
        std::int32_t state = CIndexFile::kIndexed;
    };
    // The device and inode of a file.
    using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;
    // Why the session has to open its index again.
    enum class Loss { kDamaged, kReplaced, kRemoved };
    // What opening the file found and did.
    struct Opened {
        std::string problem; // why the file found was no sound index; empty when it was
        std::string keptAs; // where the damaged file was moved to
        bool made = false; // this program made the file the index is in now
        bool foldersLost = false; // the damaged file named no folder this program could read
        std::vector<std::int64_t> addedRoots; // rows of salvaged folders this program wrote
    };
    // The last repair of the session, as the notice tells it.
    struct Repair {
        std::string told; // what was done
        bool reading = false; // until no folder of the index is being read
    };

    enum class Access { kWritable, kReadOnly };
    CSearchIndex(const std::filesystem::path& path, Access access, std::string notice);
    // Opens the file, under the lock every program takes around judging, moving aside and making
    // anew. The file is moved aside first when it is damaged or not ours, or when knownDamage says
    // why it is (damage met while the session ran in the file that is still at the name).
    // foldersKnown: the session knows the folders to index (m_salvagedRoots), so none is lost
    // with the file. locked: the caller holds the lock already.
    Opened openDatabase(const std::string& knownDamage = {}, bool foldersKnown = false, bool locked = false);
    // Adds the folders a damaged file still names, as far as it tells them, to m_salvagedRoots.
    void salvageRoots(sqlite3* damaged);
    void openWorkerDatabase();
    void openReadOnlyDatabase();
    void refuseWhenReadOnly() const;
    // Throws when the file at the index's name is no longer the one the connections opened.
    void checkFileInPlaceLocked() const;
    bool fileReplacedLocked(bool* removed = nullptr) const;
    void refreshRootsLocked();
    void refreshKeywordsLocked();
    CIndexFileRef rootByIDLocked(std::int64_t id) const;
    // True when the error says the file is damaged or not what the index wrote
    // (CSQLiteException::meansDamagedFile), or the file at the index's name was replaced or
    // removed: searches then find nothing and the folders read as corrupted until the index is
    // made anew (or opened again), which the worker does next.
    bool markDamagedLocked(const std::exception& error);
    // On the worker: the damaged file is moved aside and the index made anew with the folders
    // the session knows, which are then read again; a file another program made anew meanwhile
    // is opened as it is.
    void rebuild();
    // The repair told from what opening found; its folders still to read.
    void beginRepairLocked(const Opened& opened, const std::string& lead);
    // Notes the end of the repair's reading once none of its folders is being read.
    void followRepairLocked();
    void enqueueRuns(const std::vector<CIndexFileRef>& roots);

    void enqueue(std::shared_ptr<Job> job, bool first = false);
    void runWorker();
    void runJob(Job& job);
    enum class Reading { kDone, kMissing, kStopped, kMoved };
    struct ReadingResult {
        std::int32_t read = 0; // files read
        Reading outcome = Reading::kDone;
    };
    // Brings the records below a folder of a root in line with the disk: new and changed files are
    // read, vanished ones dropped. A folder missing leaves its records (an unmounted disk keeps
    // them). With the root's identity, a root that moves away while it is read ends the reading
    // (kMoved) without dropping what could not be read.
    ReadingResult synchronizeFolder(std::int64_t rootID, const std::string& rootPath, const std::string& folder,
        Job* job, Progress* progress, const FileIdentity* rootIdentity = nullptr);
    // Lists the loop files below the folder; folders that vanished while it walked are added to vanished.
    void walk(const std::string& folder, std::vector<FoundFile>& found, Progress* progress, Job* job,
        std::vector<std::string>* vanished = nullptr);
    // On the worker: folders that went away are read again once they are back.
    void readReturnedFolders();
    void applyChanges(CFileChangeWatcher::Changes& changes);
    void purgeRoot(std::int64_t rootID);
    void storeFile(const IndexedFile& file, std::int64_t rootID);
    // Writes what was read (a record, or nothing for a file to drop) in one transaction.
    void writeBatch(std::vector<std::pair<std::string, std::optional<IndexedFile>>>& batch, std::int64_t rootID);
    void updateRootState(std::int64_t rootID, std::int32_t state);
    std::int32_t updateRootFileCount(std::int64_t rootID);
    bool shouldStop(const Job* job) const;

    const std::filesystem::path m_path;
    const bool m_readOnly;
    std::string m_notice; // under m_mutex
    std::string m_damageNotice; // under m_mutex; empty while the index is sound
    std::optional<Repair> m_repair; // under m_mutex
    std::int64_t m_repairsEnded = 0; // under m_mutex
    // What could not be stored by the worker, by folder (0: changes of any folder), and folders
    // that moved away while they were read; under m_mutex.
    std::map<std::int64_t, std::string> m_storeProblems;
    std::map<std::int64_t, std::string> m_awayFolders;

    // The caller's side.
    std::mutex m_mutex;
    std::unique_ptr<CSQLiteConnection> m_database;
    std::int64_t m_dataVersion = -1;
    std::vector<CIndexFileRef> m_roots;
    std::map<std::int64_t, SearchKeyInfo> m_keywordsByID;
    std::map<SearchKey, std::int64_t> m_keywordIDs;
    std::vector<SalvagedRoot> m_salvagedRoots;
    bool m_damaged = false;
    Loss m_loss = Loss::kDamaged;
    std::string m_lossReason; // the damage met
    // The folders' states before the damage was met, which marks them corrupted.
    std::map<std::int64_t, std::int32_t> m_statesBeforeDamage;
    // Folders taken in or out of searches (or removed: none) while the index was damaged, by path.
    std::map<std::string, std::optional<bool>> m_choicesWhileDamaged;
    int m_rebuilds = 0;
    // The file the connections opened: one made anew by another process is no longer the damaged one.
    FileIdentity m_fileIdentity { 0, 0 };
    std::int64_t m_ownChanges = 0; // writes of the caller's connection, which its data version leaves out
    std::int64_t m_generation = 0; // files the index was made in this session

    // The worker's side.
    std::unique_ptr<CSQLiteConnection> m_workerDatabase;
    std::unique_ptr<WorkerStatements> m_statements;
    std::map<std::string, std::int64_t> m_workerKeywordIDs;
    std::set<std::int64_t> m_awaitedRoots; // folders that went away, looked for now and then
    std::mutex m_jobMutex;
    std::condition_variable m_jobChanged;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::shared_ptr<Job> m_currentJob;
    std::atomic<bool> m_quitting { false };
    SearchIndexingStatus m_status;
    std::atomic<std::int64_t> m_filesRead { 0 };
    std::thread m_worker;
    std::unique_ptr<CFileChangeWatcher> m_watcher;
};

} // namespace loop
