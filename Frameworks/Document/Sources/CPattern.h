#pragma once
// A section of the arrangement: one row instance per row that plays in it.
#include <atomic>
#include <vector>

#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Zeltrix/CString.h"

namespace loop {

class CPattern : public CObjectiveCWrappedObject {
public:
    CPattern();
    explicit CPattern(const zeltrix::CString& name);
    CPattern(const CPattern&) = delete;
    CPattern& operator=(const CPattern&) = delete;
    // Row instances kept alive elsewhere lose their pattern and song.
    ~CPattern() override;

    CLoopModel* getModel() const { return m_model; }
    // Hands the song to every row instance as well.
    void setModel(const CLoopModelRef& model);
    double getDuration() const { return m_duration; }
    // Values of 0 or below are ignored.
    void setDuration(double duration);
    // The end of the latest section (and, for the song's main pattern, of the
    // pattern sequence); cached until a change invalidates it.
    double getAudibleDuration();
    void invalidateAudibleDuration() { m_audibleDuration.store(-1.0, std::memory_order_relaxed); }
    float getTranspose() const { return m_transpose; }
    void setTranspose(float transpose) { m_transpose = transpose; }
    const zeltrix::CString& getName() const { return m_name; }
    void setName(const zeltrix::CString& name) { m_name = name; }
    bool getNeedsUIRefresh() const { return m_needsUIRefresh; }
    void setNeedsUIRefresh(bool value) { m_needsUIRefresh = value; }

    unsigned getNumberOfRowInstances() const { return static_cast<unsigned>(m_rowInstances.size()); }
    const CRowInstanceRef& getRowInstanceAtIndex(unsigned index) const;
    void appendRowInstance(const CRowInstanceRef& rowInstance);
    void insertRowInstanceAtIndex(const CRowInstanceRef& rowInstance, unsigned index);
    // Both throw CParamException "rowInstance doesn't exist" when absent.
    unsigned removeRowInstance(const CRowInstanceRef& rowInstance);
    void removeRowInstanceAtIndex(unsigned index);
    // 0 when absent, which is also a valid index: ask containsRowInstance first.
    unsigned indexOfRowInstance(const CRowInstanceRef& rowInstance) const;
    bool containsRowInstance(const CRowInstanceRef& rowInstance) const;
    void selectAllSections();
    void deselectAllSections();
    const CSequencedObjectRef& getFirstSelectedSection() const;

protected:
    std::vector<CRowInstanceRef> m_rowInstances;
    CLoopModel* m_model;
    double m_duration;
    // A cache the sequencer thread reads while the main thread edits the song: atomic, so
    // that either thread may find it stale and work it out again.
    std::atomic<double> m_audibleDuration;
    float m_transpose;
    zeltrix::CString m_name;
    bool m_needsUIRefresh;

private:
    unsigned findRowInstance(const CRowInstanceRef& rowInstance) const;
};

extern const CPatternRef kNullPatternRef;

} // namespace loop
