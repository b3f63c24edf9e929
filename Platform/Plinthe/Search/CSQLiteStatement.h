#pragma once
// A prepared statement of the index's database. Values always travel as bound parameters: text
// from files and from users never becomes part of a statement's text.
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace loop {

class CSQLiteStatement {
public:
    CSQLiteStatement(sqlite3* database, std::string_view sql);
    ~CSQLiteStatement();
    CSQLiteStatement(const CSQLiteStatement&) = delete;
    CSQLiteStatement& operator=(const CSQLiteStatement&) = delete;

    // Parameters count from 1.
    CSQLiteStatement& bind(int index, std::int64_t value);
    CSQLiteStatement& bind(int index, double value);
    CSQLiteStatement& bindText(int index, std::string_view text);
    // Bytes kept exactly as they are (paths that are not UTF-8, keyword names).
    CSQLiteStatement& bindBlob(int index, std::string_view bytes);
    CSQLiteStatement& bindNull(int index);

    // True while a row is available; false when done. Throws CSQLiteException on failure.
    bool step();
    // Runs a statement that returns no rows, then makes it ready to run again.
    void run();
    // Ready to run again with new parameters.
    void reset();

    // Columns count from 0.
    std::int64_t columnInt(int column) const;
    double columnDouble(int column) const;
    bool columnIsNull(int column) const;
    // Text or blob bytes, copied.
    std::string columnBytes(int column) const;
    std::string_view columnView(int column) const; // valid until the next step or reset

private:
    sqlite3* m_database;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace loop
