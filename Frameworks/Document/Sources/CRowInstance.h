#pragma once
// The audio sections one row plays in one pattern. A row instance that is a
// primary owner and belongs to a song keeps the song's use counts of audio
// sources and its own count of long one-shots as sections come and go.
#include <cstdint>

#include "Document/CSequence.h"

namespace loop {

class CRowInstance : public CSequence {
public:
    CRowInstance();
    ~CRowInstance() override;

    void insertObjectAtIndex(const CSequencedObjectRef& object, unsigned index) override;
    unsigned moveObject(const CSequencedObjectRef& object, double position) override;
    CSequencedObjectRef removeObjectAtIndex(unsigned index) override;
    CSequencedObjectRef replaceObjectAtIndex(unsigned index, const CSequencedObjectRef& object) override;
    void removeAllObjects() override;

    CRow* getRow() const { return m_row; }
    void setRow(const CRowRef& row) { m_row = row.getPtr(); }
    CPattern* getPattern() const { return m_pattern; }
    // Also takes the pattern's song, when it has one.
    void setPattern(const CPatternRef& pattern);
    // Called by the pattern after inserting this row instance.
    void didAddToPattern(const CPatternRef& pattern);
    // Called by the pattern before erasing this row instance.
    void willRemoveFromPattern();
    std::uint32_t getNumberOfLongOneShots() const { return m_numberOfLongOneShots; }
    void adjustNumberOfLongOneShots(int delta);
    void invalidateAudibleDuration();

protected:
    CRow* m_row;
    CPattern* m_pattern;
    std::uint32_t m_numberOfLongOneShots;

private:
    bool keepsCounts() const;
    void countIn(const CSequencedObjectRef& object);
    void countOut(const CSequencedObjectRef& object);
};

extern const CRowInstanceRef kNullRowInstanceRef;

} // namespace loop
