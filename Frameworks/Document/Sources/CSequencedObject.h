#pragma once
// Anything placed on a song's beat timeline. This declaration is shared with
// the playback engine and the recorder: keep the order of the virtual
// operations and of the fields as it is.
#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"

namespace loop {

class CSequencedObject : public CObjectiveCWrappedObject {
public:
    CSequencedObject();
    CSequencedObject(double position, double duration);
    // Copies position, duration and selection; the copy has no owner.
    CSequencedObject(const CSequencedObject& other);
    ~CSequencedObject() override;

    virtual CSequence* getOwner() const;
    // Does not take a reference; an empty reference clears the owner.
    virtual void setOwner(const CSequenceRef& owner);
    virtual double getPosition() const;
    // Does not reorder the owner: the owner's moveObject does that.
    virtual void setPosition(double position);
    virtual double getDuration() const;
    virtual void setDuration(double duration);
    virtual double getEnd() const;
    virtual bool getSelected() const;
    // Tells the owner, which keeps its count of selected objects.
    virtual void setSelected(bool selected);

protected:
    CSequence* m_owner;
    double m_position;
    double m_duration;
    bool m_selected;
};

extern const CSequencedObjectRef kNullObjectRef;

} // namespace loop
