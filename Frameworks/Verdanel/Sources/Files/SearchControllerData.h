#pragma once
// What a search controller keeps of the loop library: its engine, the keywords the index holds,
// the keyword vocabulary, the result set of its last search, and the thread its searches run on.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Ref.h"
#include "Plinthe/Search/CSearchEngine.h"
#include "Plinthe/Search/OrganizedSearchResults.h"
#include "Plinthe/Search/SearchKey.h"
#include "UI/Timers/Timer.h"
#include "Verdanel/Files/BackgroundSearch.h"

struct SearchControllerData {
    // The controller's one strong reference; null when the index could not be opened.
    loop::CSearchEngineRef engine;
    // Why there is no engine, for the user.
    std::string engineProblem;
    // In the keys' order, as the engine gives them.
    std::vector<loop::SearchKeyInfo> keywordList;
    // Every keyword of the dictionary, sorted: a keyword's index number is its place here.
    std::vector<loop::SearchKeyInfo> vocabulary;
    // The answer of the last search shown; null until the first.
    loop::OrganizedSearchResultsRef results;
    std::unique_ptr<BackgroundSearch> search;
    // The serial of the newest request submitted.
    std::uint64_t latestSerial = 0;
    // The index's change count when its keywords were last read, and the timer that compares.
    std::int64_t indexChanges = -1;
    foundation::Ref<ui::Timer> indexFollower;
    // The index's repairs that had ended when the answer shown was last asked again.
    std::int64_t repairsEnded = 0;
};
