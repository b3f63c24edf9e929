/*
 * Holds a position and duration in beats, a selection flag and a raw pointer back to the owning
 * sequence. The sequence sets and clears that pointer, and setSelected uses it to keep the
 * sequence's count of selected objects right.
 */
#include "Document/CSequencedObject.h"

#include "Document/CSequence.h"

namespace loop {

const CSequencedObjectRef kNullObjectRef;

CSequencedObject::CSequencedObject()
    : CSequencedObject(0.0, 0.0)
{
}

CSequencedObject::CSequencedObject(double position, double duration)
    : m_owner(nullptr)
    , m_position(position)
    , m_duration(duration)
    , m_selected(false)
{
}

CSequencedObject::CSequencedObject(const CSequencedObject& other)
    : CObjectiveCWrappedObject(other)
    , m_owner(nullptr)
    , m_position(other.m_position)
    , m_duration(other.m_duration)
    , m_selected(other.m_selected)
{
}

CSequencedObject::~CSequencedObject() = default;

CSequence* CSequencedObject::getOwner() const { return m_owner; }

void CSequencedObject::setOwner(const CSequenceRef& owner) { m_owner = owner.getPtr(); }

double CSequencedObject::getPosition() const { return m_position; }

void CSequencedObject::setPosition(double position) { m_position = position; }

double CSequencedObject::getDuration() const { return m_duration; }

void CSequencedObject::setDuration(double duration) { m_duration = duration; }

double CSequencedObject::getEnd() const { return m_position + m_duration; }

bool CSequencedObject::getSelected() const { return m_selected; }

void CSequencedObject::setSelected(bool selected)
{
    // The owner's count moves by one per report, so setting the same value again must not report.
    if (selected == m_selected)
        return;
    // Stored first, since the owner reads the flag back to choose between adding and subtracting.
    m_selected = selected;
    if (m_owner)
        m_owner->didSetObjectSelected(CSequencedObjectRef(this));
}

} // namespace loop
