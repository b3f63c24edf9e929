#pragma once
// A pattern placed on the song's pattern sequence.
#include "Document/CSequencedObject.h"

namespace loop {

class CPatternInstance : public CSequencedObject {
public:
    CPatternInstance();
    CPatternInstance(const CPatternInstance& other);
    CPatternInstance(const CPatternRef& pattern, double position, double duration);
    ~CPatternInstance() override;

    CPattern* getPattern() const { return m_pattern; }
    // Does not take a reference.
    void setPattern(const CPatternRef& pattern) { m_pattern = pattern.getPtr(); }

protected:
    CPattern* m_pattern;
};

} // namespace loop
