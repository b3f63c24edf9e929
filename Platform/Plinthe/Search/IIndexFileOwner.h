#pragma once
// What a folder's row asks of the index that holds it. The row reaches its index through this, so
// that the row, the index and the index's status (which names a row) do not include each other.
namespace loop {

class CIndexFile;

class IIndexFileOwner {
public:
    // Stores whether the folder takes part in searches, and sets the row's flag.
    virtual void setEnabled(CIndexFile& indexFile, bool enabled) = 0;

protected:
    ~IIndexFileOwner() = default;
};

} // namespace loop
