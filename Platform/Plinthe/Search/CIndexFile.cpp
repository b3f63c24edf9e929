/*
 * Sends a change of the enabled flag through the index while it lives, and sets the object's own
 * flag once it is gone.
 */
#include "Plinthe/Search/CIndexFile.h"

namespace loop {

CIndexFile::CIndexFile(std::int64_t id, std::string rootDirectory, std::weak_ptr<IIndexFileOwner> index)
    : m_id(id)
    , m_root(std::move(rootDirectory))
    , m_index(std::move(index))
{
}

void CIndexFile::setEnabled(bool enabled)
{
    if (auto index = m_index.lock())
        index->setEnabled(*this, enabled);
    else
        m_enabled.store(enabled, std::memory_order_relaxed);
}

} // namespace loop
