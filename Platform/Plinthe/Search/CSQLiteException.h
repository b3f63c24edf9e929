#pragma once
// A failure of the index's database, with SQLite's result code, so that callers can tell a busy
// or damaged database from other errors.
#include <sqlite3.h>

#include "Zeltrix/CException.h"

namespace loop {

class CSQLiteException : public zeltrix::CException {
public:
    CSQLiteException(int code, const char* what, const char* message)
        : zeltrix::CException(kGeneric, "%s: %s", what, message)
        , m_code(code)
    {
    }
    [[noreturn]] void Throw() const override { throw *this; }
    zeltrix::CException* clone() const override { return new CSQLiteException(*this); }

    int getCode() const noexcept { return m_code; }
    // The primary result code: SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_BUSY ...
    int getPrimaryCode() const noexcept { return m_code & 0xFF; }
    // True when the error says the file is not what the index wrote: damaged pages, or tables,
    // columns or constraints other than its own (its statements are fixed texts, so a statement
    // the file refuses means the file changed). A busy, full, unreadable or read-only file is
    // not damaged.
    bool meansDamagedFile() const noexcept
    {
        switch (getPrimaryCode()) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
        case SQLITE_CONSTRAINT:
        case SQLITE_FORMAT:
        case SQLITE_TOOBIG:
            return true;
        default:
            return false;
        }
    }

private:
    int m_code;
};

} // namespace loop
