#pragma once
// Interface object of one placement of a pattern on the song's pattern sequence.
#include <string>

#include "Document/CPatternInstance.h"
#include "Document/SequencedObject.h"
#include "Foundation/Coding.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopPattern;

class PatternInstance : public SequencedObject {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    static foundation::Ref<PatternInstance> create();
    static foundation::Ref<PatternInstance> create(LoopPattern* pattern, double position, double duration);
    static foundation::Ref<PatternInstance> wrap(const loop::CPatternInstanceRef& instance);

    loop::CPatternInstanceRef patternInstanceRef() const;

    foundation::Ref<SequencedObject> copy() const override;
    std::string description() const override;

    // Not held: the song owns its patterns.
    LoopPattern* pattern() const;
    void setPattern(LoopPattern* pattern);

protected:
    explicit PatternInstance(const loop::CSequencedObjectRef& ref);

private:
    loop::CPatternInstance& instance() const;
};
