/*
 * Wraps one prepared statement through its cycle: bind parameters, step through the rows, read
 * columns of the current row, then reset for the next use. Failures of preparing, binding and
 * stepping become CSQLiteException. Column reads make sense only after step has returned true.
 */
#include "Plinthe/Search/CSQLiteStatement.h"

#include <sqlite3.h>

#include "Foundation/ScopeGuard.h"
#include "Plinthe/Search/CSQLiteException.h"

namespace loop {

namespace {

// The message is the connection's latest, so this must directly follow the call it checks.
void check(sqlite3* database, int code, const char* what)
{
    if (code != SQLITE_OK)
        throw CSQLiteException(code, what, database ? sqlite3_errmsg(database) : sqlite3_errstr(code));
}

} // namespace

CSQLiteStatement::CSQLiteStatement(sqlite3* database, std::string_view sql)
    : m_database(database)
{
    // The length is passed along, so the text needs no terminating zero. The persistent flag tells
    // SQLite that the statement will be kept and used many times.
    check(database,
        sqlite3_prepare_v3(database, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr),
        "Cannot prepare a statement of the loop index");
}

CSQLiteStatement::~CSQLiteStatement() { sqlite3_finalize(m_statement); }

CSQLiteStatement& CSQLiteStatement::bind(int index, std::int64_t value)
{
    // SQLite refuses to bind while a statement is part-way through its rows; reset it first.
    check(m_database, sqlite3_bind_int64(m_statement, index, value), "Cannot bind a value");
    return *this;
}

CSQLiteStatement& CSQLiteStatement::bind(int index, double value)
{
    check(m_database, sqlite3_bind_double(m_statement, index, value), "Cannot bind a value");
    return *this;
}

CSQLiteStatement& CSQLiteStatement::bindText(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's bytes may go away
    // before step.
    check(m_database, sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "Cannot bind a text");
    return *this;
}

CSQLiteStatement& CSQLiteStatement::bindBlob(int index, std::string_view bytes)
{
    // A zero-length blob must still be a blob, not NULL: give SQLite a valid pointer.
    static const char s_empty = 0;
    check(m_database,
        sqlite3_bind_blob64(
            m_statement, index, bytes.empty() ? &s_empty : bytes.data(), bytes.size(), SQLITE_TRANSIENT),
        "Cannot bind bytes");
    return *this;
}

CSQLiteStatement& CSQLiteStatement::bindNull(int index)
{
    check(m_database, sqlite3_bind_null(m_statement, index), "Cannot bind a value");
    return *this;
}

bool CSQLiteStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Code and message are taken before the reset, which could change them.
    const int extended = sqlite3_extended_errcode(m_database);
    std::string message = sqlite3_errmsg(m_database);
    sqlite3_reset(m_statement);
    throw CSQLiteException(extended ? extended : code, "The loop index failed", message.c_str());
}

void CSQLiteStatement::run()
{
    // The guard resets even when step throws. It clears the bindings too, so every parameter must
    // be bound again before the next run.
    const foundation::ScopeExit resetAtEnd([this] { reset(); });
    while (step()) { }
}

void CSQLiteStatement::reset()
{
    // The result is ignored, as it only repeats an error step has already thrown. SQLite keeps
    // bindings across a reset; clearing them makes a forgotten parameter NULL instead of the last
    // run's value.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

std::int64_t CSQLiteStatement::columnInt(int column) const { return sqlite3_column_int64(m_statement, column); }

double CSQLiteStatement::columnDouble(int column) const { return sqlite3_column_double(m_statement, column); }

bool CSQLiteStatement::columnIsNull(int column) const
{
    // Needed to tell NULL from a real zero, as columnInt returns 0 for both.
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::string_view CSQLiteStatement::columnView(int column) const
{
    // Ask for the bytes before their size, so that the size fits the form just fetched. A
    // zero-length blob comes back as a null pointer and gives an empty view.
    const void* bytes = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? std::string_view(static_cast<const char*>(bytes), std::size_t(size)) : std::string_view();
}

std::string CSQLiteStatement::columnBytes(int column) const { return std::string(columnView(column)); }

} // namespace loop
