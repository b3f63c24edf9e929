#pragma once
// The loop search engine: searches the loop index by keywords and filters, lists the index's
// keywords, and manages the folders the index holds. Every engine of a process works on the one
// index (see CSearchIndex), so what one changes every other sees.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Plinthe/Search/CIndexFile.h"
#include "Plinthe/Search/OrganizedSearchResults.h"
#include "Plinthe/Search/SearchFilters.h"
#include "Plinthe/Search/SearchIndexingStatus.h"
#include "Plinthe/Search/SearchKey.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"
#include "Zeltrix/CString.h"

namespace loop {

class CSearchIndex;
class CSearchEngine;
using CSearchEngineRef = zeltrix::CSharedObjectRef<CSearchEngine>;

class CSearchEngine : public zeltrix::CSharedObject {
public:
    // An engine on the user's index (CSearchIndex::defaultPath()), or on the index in that file.
    static CSearchEngineRef New();
    static CSearchEngineRef New(const std::filesystem::path& indexPath);

    // Fills results with the files of the enabled folders that carry every keyword, whose name
    // holds the name (case aside; none or "" for any name) and that pass the filters; a root note
    // other than 0 keeps the files without a root and those within two semitones of it. Each file
    // is filed under every keyword it carries (and, in a search by name alone, under the name).
    // Answers the number of files found; 0 without keywords and name.
    std::int32_t search(const std::vector<SearchKey>& keywords, const SearchFilters& filters,
        const zeltrix::CStringRef& name, std::int32_t rootNote, OrganizedSearchResults& results);
    // The keywords that files of the enabled folders carry, in the keys' order.
    void generateKeywordList(std::vector<SearchKeyInfo>& keywords);

    // Folders in the order they were added; a position outside them answers an empty reference.
    std::int32_t indexFileCount();
    CIndexFileRef getIndexFile(std::int32_t index);
    // Adds a folder (not yet read: see updateIndex) and answers it; the folder already there
    // when it was added before. Throws zeltrix::CException for a path that is not a folder.
    CIndexFileRef addDirectory(const char* path);
    void removeIndexFile(const CIndexFileRef& indexFile);
    // Reads the folder's new and changed files and drops the vanished ones: in the background
    // (runs queue behind each other), or before returning.
    void updateIndex(const CIndexFileRef& indexFile, bool background);
    void getBackgroundStatus(SearchIndexingStatus& status);
    // True once no background run is under way or waiting.
    bool backgroundIndexCompleted();
    void stopBackgroundIndexing();

    // Files added, changed, moved or deleted in an indexed folder reach the index by themselves,
    // shortly after; this waits until every change made before the call has.
    void synchronizeWithFileChanges();
    const std::shared_ptr<CSearchIndex>& getIndex() const { return m_index; }

private:
    explicit CSearchEngine(std::shared_ptr<CSearchIndex> index);

    std::shared_ptr<CSearchIndex> m_index;
};

} // namespace loop
