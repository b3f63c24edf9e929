#pragma once
// A failure of the index's database, with SQLite's result code, so that callers can tell a busy
// or damaged database from other errors.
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

private:
    int m_code;
};

} // namespace loop
