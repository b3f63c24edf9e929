#pragma once
// One connection to the index's database file. A connection belongs to one thread at a time.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "Plinthe/Search/CSQLiteStatement.h"

struct sqlite3;

namespace loop {

class CSQLiteConnection {
public:
    // Opens (and creates, when asked) the file; throws CSQLiteException when it cannot.
    CSQLiteConnection(const std::filesystem::path& path, bool create);
    // Opens the file for reading only, in a folder this process may not write: where the log's
    // shared-memory file cannot be made there, the file is read as it stands on disk.
    static std::unique_ptr<CSQLiteConnection> openReadOnly(const std::filesystem::path& path);
    // A database of its own in memory, gone when closed.
    static std::unique_ptr<CSQLiteConnection> openInMemory();
    ~CSQLiteConnection();
    CSQLiteConnection(const CSQLiteConnection&) = delete;
    CSQLiteConnection& operator=(const CSQLiteConnection&) = delete;

    // Runs statements of our own text, without parameters.
    void exec(std::string_view sql);
    // The first column of the first row of a statement of our own text, or fallback without a row.
    std::int64_t queryInt(std::string_view sql, std::int64_t fallback = 0);
    // Changes when another connection, of this process or another, has committed a change.
    std::int64_t dataVersion();
    std::int64_t lastInsertRowID() const;
    sqlite3* handle() const { return m_database; }

    // A transaction that rolls back unless committed. Immediate transactions take the write lock
    // at once, so that they wait for other writers at their start and never fail half-way.
    class Transaction {
    public:
        Transaction(CSQLiteConnection& connection, bool immediate);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        CSQLiteConnection& m_connection;
        bool m_open = true;
    };

private:
    CSQLiteConnection(const std::string& uri, int flags);

    sqlite3* m_database = nullptr;
};

} // namespace loop
