/*
 * Hands every call to the CSearchIndex the engine was built on, which keeps the data and does its
 * own locking; the engine holds no more than a shared reference to it. Engines opened on the same
 * path get the same index object as long as one of them keeps it alive.
 */
#include "Plinthe/Search/CSearchEngine.h"

#include "Plinthe/Search/CSearchIndex.h"

namespace loop {

// The empty path leaves the choice of place to CSearchIndex::open(), which takes defaultPath() for
// it.
CSearchEngineRef CSearchEngine::New() { return New({}); }

CSearchEngineRef CSearchEngine::New(const std::filesystem::path& indexPath)
{
    return CSearchEngineRef(new CSearchEngine(CSearchIndex::open(indexPath)));
}

CSearchEngine::CSearchEngine(std::shared_ptr<CSearchIndex> index)
    : m_index(std::move(index))
{
}

std::int32_t CSearchEngine::search(const std::vector<SearchKey>& keywords, const SearchFilters& filters,
    const zeltrix::CStringRef& name, std::int32_t rootNote, OrganizedSearchResults& results)
{
    return m_index->search(keywords, filters, name, rootNote, results);
}

void CSearchEngine::generateKeywordList(std::vector<SearchKeyInfo>& keywords)
{
    m_index->generateKeywordList(keywords);
}

std::int32_t CSearchEngine::indexFileCount() { return m_index->indexFileCount(); }

CIndexFileRef CSearchEngine::getIndexFile(std::int32_t index) { return m_index->getIndexFile(index); }

CIndexFileRef CSearchEngine::addDirectory(const char* path)
{
    // A null pointer cannot become the std::string the index takes, so it is refused here; an
    // empty text goes on and is refused by the index.
    if (!path)
        throw zeltrix::CParamException("No folder was given to index");
    return m_index->addDirectory(path);
}

void CSearchEngine::removeIndexFile(const CIndexFileRef& indexFile) { m_index->removeIndexFile(indexFile); }

void CSearchEngine::updateIndex(const CIndexFileRef& indexFile, bool background)
{
    m_index->updateIndex(indexFile, background);
}

void CSearchEngine::getBackgroundStatus(SearchIndexingStatus& status) { m_index->getBackgroundStatus(status); }

bool CSearchEngine::backgroundIndexCompleted() { return m_index->backgroundIndexCompleted(); }

void CSearchEngine::stopBackgroundIndexing() { m_index->stopBackgroundIndexing(); }

void CSearchEngine::synchronizeWithFileChanges() { m_index->synchronizeWithFileChanges(); }

} // namespace loop
