#pragma once
// The constant tables of the search interface: key names, the root note a key-constrained search
// asks for, keyword categories and the keys of the keyword-button defaults, and the names of the
// results table's saved layout and of its header-click notification. Callers may index the
// tables directly; the functions below read them with their indexes checked.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Pitch classes of MIDI notes (note % 12, 0 = C), then 12 = no key: localization keys.
extern const std::array<const char*, 13> gNotes;
// The localized texts of gNotes, in their order: filled by the first search result shown.
extern std::vector<std::string> gKeyStrings;
// The MIDI root note (48 to 59) of each song key as the song stores it (0 = A ... 11 = G#), 0 for
// key 12, no key.
extern const std::array<std::int32_t, 13> gKeyMap;
// The keyword category of each keyword type of the keyword-type menu (All, Instruments, Genres,
// Descriptors); the Custom type has none.
extern const std::array<std::int32_t, 4> gKeywordCategories;
// The keys of each keyword type's list in the keyword-button defaults.
extern const std::array<const char*, 5> gButtonDefaultDictKeys;
// Shown instead of the tempo and the beats of a one-shot.
extern const char* const gHyphen;
extern const char* const kSearchTableAutosaveName;
extern const char* const kSearchResultsHeaderCickedNotification;

namespace searchtables {

// gKeyMap at the song key; 0 (no root note) for a key outside 0 to 12.
std::int32_t rootNoteForSongKey(std::int32_t songKey);
// The keyword category of a keyword type; -1 for the Custom type and outside 0 to 3.
std::int32_t keywordCategoryForType(std::int32_t keywordType);
// The entry of gKeyStrings (and gNotes) that names a root note: 12 ("none") for 0 and for the
// negative notes no index holds, else the note's pitch class.
std::size_t keyNameIndexForRootNote(std::int32_t rootNote);

} // namespace searchtables
