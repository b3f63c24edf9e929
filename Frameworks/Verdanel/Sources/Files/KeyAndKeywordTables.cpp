/*
 * Holds the search tables and turns song keys, keyword types and root notes into entries of them,
 * answering an index outside a table with a fixed fallback.
 */
#include "Verdanel/Files/KeyAndKeywordTables.h"

const std::array<const char*, 13> gNotes = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "none" };
std::vector<std::string> gKeyStrings;
// Song key 3 gives 48, and 48 % 12 = 0 is "C" in gNotes.
const std::array<std::int32_t, 13> gKeyMap = { 57, 58, 59, 48, 49, 50, 51, 52, 53, 54, 55, 56, 0 };
const std::array<std::int32_t, 4> gKeywordCategories = { 0, 1, 3, 4 };
const std::array<const char*, 5> gButtonDefaultDictKeys = { "All", "Instruments", "Genres", "Descriptors", "Custom" };
const char* const gHyphen = "-";
const char* const kSearchTableAutosaveName = "SearchResults";
const char* const kSearchResultsHeaderCickedNotification = "Search Results Header Clicked";

namespace searchtables {

std::int32_t rootNoteForSongKey(std::int32_t songKey)
{
    return songKey >= 0 && std::size_t(songKey) < gKeyMap.size() ? gKeyMap[std::size_t(songKey)] : 0;
}

std::int32_t keywordCategoryForType(std::int32_t keywordType)
{
    return keywordType >= 0 && std::size_t(keywordType) < gKeywordCategories.size()
        ? gKeywordCategories[std::size_t(keywordType)]
        : -1;
}

// Note 57 gives 57 % 12 = 9, "A". A negative note must not reach the %, whose negative remainder
// would become a huge index.
std::size_t keyNameIndexForRootNote(std::int32_t rootNote) { return rootNote <= 0 ? 12 : std::size_t(rootNote % 12); }

} // namespace searchtables
