#pragma once
// Where the background indexing of the loop index stands.
#include <cstdint>

#include "Plinthe/Search/CIndexFile.h"

namespace loop {

struct SearchIndexingStatus {
    enum : std::uint32_t { kIdle = 0, kPreparing = 1, kSynchronizing = 2, kIndexing = 3, kFinished = 4 };

    std::uint32_t stage = kIdle;
    CIndexFileRef indexFile; // the index being worked on, or the last one finished
    std::int32_t preparingFound = 0; // files found so far while the folders are walked
    std::int32_t synchronizingCurrent = 0; // files compared with the index so far
    std::int32_t synchronizingTotal = 0;
    std::int32_t indexingCurrent = 0; // new and changed files read so far
    std::int32_t indexingTotal = 0;
    std::int32_t finishedIndexed = 0; // files read by the finished run
    std::int32_t finishedTotal = 0; // files the index holds after it
};

} // namespace loop
