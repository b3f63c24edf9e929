/*
 * Opens the index database from a file for writing, from a file for reading only, or in memory,
 * and turns SQLite failures into CSQLiteException. Each way ends in the private constructor, which
 * sets the flags, error codes and busy timeout before a statement runs.
 */
#include "Plinthe/Search/CSQLiteConnection.h"

#include <sqlite3.h>
#include <string>

#include "Plinthe/Search/CSQLiteException.h"
#include "Plinthe/Support/FileURLUtilities.h"

namespace loop {

namespace {

// How long a writer waits for another connection's write: batches are kept far shorter.
constexpr int kBusyTimeoutMilliseconds = 10000;

} // namespace

CSQLiteConnection::CSQLiteConnection(const std::filesystem::path& path, bool create)
    : CSQLiteConnection(fileURLOfPath(path), SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0))
{
}

std::unique_ptr<CSQLiteConnection> CSQLiteConnection::openReadOnly(const std::filesystem::path& path)
{
    try {
        std::unique_ptr<CSQLiteConnection> connection(
            new CSQLiteConnection(fileURLOfPath(path) + "?mode=ro", SQLITE_OPEN_READONLY));
        // SQLite opens files lazily, so this query forces a first read: a log that cannot be used
        // fails here, inside the try, and not in a caller's first search.
        connection->queryInt("SELECT count(*) FROM sqlite_schema");
        return connection;
    } catch (const CSQLiteException&) {
        // A log in a folder we cannot write: nobody can be changing the file through it either.
        std::unique_ptr<CSQLiteConnection> connection(
            new CSQLiteConnection(fileURLOfPath(path) + "?immutable=1", SQLITE_OPEN_READONLY));
        connection->queryInt("SELECT count(*) FROM sqlite_schema");
        return connection;
    }
}

std::unique_ptr<CSQLiteConnection> CSQLiteConnection::openInMemory()
{
    return std::unique_ptr<CSQLiteConnection>(
        new CSQLiteConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY));
}

CSQLiteConnection::CSQLiteConnection(const std::string& uri, int flags)
{
    // Without its own mutex, SQLite leaves it to the callers to keep the connection to one thread
    // at a time. The URI flag makes "?mode=ro" and "?immutable=1" count as parameters, not as part
    // of the file name.
    flags |= SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    const int code = sqlite3_open_v2(uri.c_str(), &m_database, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open can still leave a handle, which owns the message: copy the text first,
        // then close, since no destructor runs after a throwing constructor.
        std::string message = m_database ? sqlite3_errmsg(m_database) : sqlite3_errstr(code);
        sqlite3_close_v2(m_database);
        m_database = nullptr;
        throw CSQLiteException(code, "Cannot open the loop index", message.c_str());
    }
    sqlite3_extended_result_codes(m_database, 1);
    sqlite3_busy_timeout(m_database, kBusyTimeoutMilliseconds);
}

CSQLiteConnection::~CSQLiteConnection() { sqlite3_close_v2(m_database); }

void CSQLiteConnection::exec(std::string_view sql)
{
    char* error = nullptr;
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    const int code = sqlite3_exec(m_database, text.c_str(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        throw CSQLiteException(sqlite3_extended_errcode(m_database), "The loop index failed", message.c_str());
    }
}

std::int64_t CSQLiteConnection::queryInt(std::string_view sql, std::int64_t fallback)
{
    CSQLiteStatement statement(m_database, sql);
    // The fallback covers a missing row only; a NULL in the first column reads as 0.
    return statement.step() ? statement.columnInt(0) : fallback;
}

// The number means something only when compared with an earlier one from this same connection.
std::int64_t CSQLiteConnection::dataVersion() { return queryInt("PRAGMA data_version"); }

std::int64_t CSQLiteConnection::lastInsertRowID() const { return sqlite3_last_insert_rowid(m_database); }

CSQLiteConnection::Transaction::Transaction(CSQLiteConnection& connection, bool immediate)
    : m_connection(connection)
{
    m_connection.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

CSQLiteConnection::Transaction::~Transaction()
{
    // Calls SQLite directly and ignores the result, because exec could throw out of a destructor.
    if (m_open)
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void CSQLiteConnection::Transaction::commit()
{
    m_connection.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

} // namespace loop
