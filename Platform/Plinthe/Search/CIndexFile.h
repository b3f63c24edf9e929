#pragma once
// One folder of the loop index with every loop file below it. The object stands for the folder's
// row in the index: it stays valid after the folder is removed, and then reads as not indexed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Plinthe/Search/IIndexFileOwner.h"
#include "Zeltrix/CSharedObject.h"
#include "Zeltrix/CSharedObjectRef.h"

namespace loop {

class CIndexFile : public zeltrix::CSharedObject {
public:
    enum : std::int32_t {
        kNotIndexed = 0,
        kIndexed = 1,
        kStarted = 2, // the first run is under way
        kReindexing = 3,
        kCorrupted = 4, // the index could not store the folder's files
        kPartiallyIndexed = 5, // a run was stopped or cut off before its end
    };

    CIndexFile(std::int64_t id, std::string rootDirectory, std::weak_ptr<IIndexFileOwner> index);

    // The folder's path as the file system spells it, zero-terminated.
    const char* getRootDirectory() const { return m_root.c_str(); }
    const std::string& getRootPath() const { return m_root; }
    std::int32_t getState() const { return m_state.load(std::memory_order_relaxed); }
    std::int32_t getFileCount() const { return m_fileCount.load(std::memory_order_relaxed); }
    // A disabled folder keeps its files in the index but takes no part in searches.
    bool getEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void setEnabled(bool enabled);

    // For the index that owns the row.
    std::int64_t getID() const { return m_id; }
    void update(std::int32_t state, std::int32_t fileCount, bool enabled)
    {
        m_state.store(state, std::memory_order_relaxed);
        m_fileCount.store(fileCount, std::memory_order_relaxed);
        m_enabled.store(enabled, std::memory_order_relaxed);
    }
    void setState(std::int32_t state) { m_state.store(state, std::memory_order_relaxed); }
    void setFileCount(std::int32_t count) { m_fileCount.store(count, std::memory_order_relaxed); }

private:
    const std::int64_t m_id;
    const std::string m_root;
    std::weak_ptr<IIndexFileOwner> m_index;
    std::atomic<std::int32_t> m_state { kNotIndexed };
    std::atomic<std::int32_t> m_fileCount { 0 };
    std::atomic<bool> m_enabled { true };
};

using CIndexFileRef = zeltrix::CSharedObjectRef<CIndexFile>;

} // namespace loop
