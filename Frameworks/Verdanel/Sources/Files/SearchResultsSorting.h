#pragma once
// The orders of the search results table's columns, over the flat list of result records before
// it is cut into pages. Every comparator is a strict weak order whatever the records hold:
// tempos that are no number sort after every tempo (before them, descending), and the key of
// any root note is computed without overflow.
#include <cstdint>
#include <string_view>
#include <vector>

#include "Verdanel/Files/CFileIndexInfoExt.h"

struct SearchResultsSortingByName {
    bool ascending;
    bool operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const;
};

struct SearchResultsSortingByTempo {
    bool ascending;
    bool operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const;
};

struct SearchResultsSortingByHints {
    bool ascending;
    bool operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const;
};

struct SearchResultsSortingByBeatCount {
    bool ascending;
    bool operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const;
    // numberOfBeats, or -1 for a one-shot (a tempo below 0).
    static std::int32_t key(const CFileIndexInfoExt& record);
};

struct SearchResultsSortingByKey {
    bool ascending;
    bool operator()(const CFileIndexInfoExt& a, const CFileIndexInfoExt& b) const;
    // -1 without a root note, else (rootNote - 9) % 12 truncated toward zero: A = 0 ... G# = 11.
    static std::int64_t key(const CFileIndexInfoExt& record);
};

// Sorts by the column "name", "tempo", "quality", "beats" or "key" (any other leaves the list as
// it is); records of equal keys keep their order. ascending: any value but 0.
void sortResults(std::vector<CFileIndexInfoExt>& results, std::string_view identifier, std::int8_t ascending);
