#pragma once
// Interface object of anything placed on a sequence: sections, points and
// pattern instances derive from it.
#include <string>

#include "Document/CSequencedObject.h"
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopSequence;

class SequencedObject : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of a sequenced object's placement; only its subclasses are stored.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

    // A plain object at position 0 with duration 0.
    static foundation::Ref<SequencedObject> create();
    // The inner object's interface object: the existing one, or a new one of
    // the interface class that fits the inner object's class.
    static foundation::Ref<SequencedObject> wrap(const loop::CSequencedObjectRef& object);
    ~SequencedObject() override;

    const loop::CSequencedObjectRef& objectRef() const { return m_data; }

    double position() const;
    // Does not reorder the owner: its moveObject does that.
    void setPosition(double position);
    double duration() const;
    void setDuration(double duration);
    double endPosition() const;
    bool selected() const;
    void setSelected(bool selected);
    LoopSequence* owner() const;
    void setOwner(LoopSequence* owner);

    // A copy the caller holds; every concrete subclass makes its own.
    virtual foundation::Ref<SequencedObject> copy() const;
    virtual std::string description() const;

protected:
    explicit SequencedObject(const loop::CSequencedObjectRef& ref);

    loop::CSequencedObjectRef m_data;

protected:
    // Reads the placement that encodeWithCoder writes.
    void initWithCoder(const foundation::KeyedUnarchiver& coder);
    static void requireKeyedCoder(const foundation::KeyedArchiver& coder);
};

inline const loop::CSequencedObjectRef& objectRef(const SequencedObject* object) { return object->objectRef(); }
