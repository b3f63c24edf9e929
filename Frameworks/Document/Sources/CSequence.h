#pragma once
// An ordered list of sequenced objects: a row instance's sections, an
// envelope's points, a song's pattern instances or video sections.
#include <cstdint>
#include <vector>

#include "Document/CSequencedObject.h"
#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"

namespace loop {

class CSequence : public CObjectiveCWrappedObject {
public:
    CSequence();
    explicit CSequence(const CLoopModelRef& model);
    CSequence(const CSequence&) = delete;
    CSequence& operator=(const CSequence&) = delete;
    // A primary owner clears the owner of every object that still names it.
    ~CSequence() override;

    // Inserts at the index (beyond the end: at the end); does not sort.
    virtual void insertObjectAtIndex(const CSequencedObjectRef& object, unsigned index);
    // Sets the position and keeps the order; answers the new index (the
    // number of objects when the object is not here).
    virtual unsigned moveObject(const CSequencedObjectRef& object, double position);
    // The removed object, or an empty reference for an index past the end.
    virtual CSequencedObjectRef removeObjectAtIndex(unsigned index);
    // The replaced object, or an empty reference for an index past the end.
    virtual CSequencedObjectRef replaceObjectAtIndex(unsigned index, const CSequencedObjectRef& object);
    virtual void removeAllObjects();

    CLoopModel* getModel() const { return m_model; }
    void setModel(const CLoopModelRef& model);
    unsigned getNumberOfObjects() const { return static_cast<unsigned>(m_objects.size()); }
    bool getIsPrimaryOwner() const { return m_isPrimaryOwner; }
    void setIsPrimaryOwner(bool isPrimaryOwner) { m_isPrimaryOwner = isPrimaryOwner; }

    const CSequencedObjectRef& getObjectAtIndex(unsigned index) const;
    unsigned indexOfObject(const CSequencedObjectRef& object) const;
    static bool objectSortCriterion(const CSequencedObjectRef& a, const CSequencedObjectRef& b);
    // The number of objects whose position is not greater than the object's.
    unsigned getObjectInsertIndex(const CSequencedObjectRef& object) const;
    // relativeTo 0: the last object starting at or before the position; 1: that
    // object only when it reaches the position; 2 (and others): the earliest
    // object of the run that reaches it.
    unsigned getObjectIndexAtPosition(double position, unsigned char relativeTo) const;
    std::vector<BeatRange> computeBeatRangeList() const;

    // Inserts after every object at the same position.
    void addObject(const CSequencedObjectRef& object);
    // Adds the objects as addObject would one after the other; to a sequence in order (as addObject keeps
    // it), in time that grows with their number.
    virtual void addObjects(std::vector<CSequencedObjectRef> objects);
    void appendObject(const CSequencedObjectRef& object);
    unsigned removeObject(const CSequencedObjectRef& object);

    void didSetObjectSelected(const CSequencedObjectRef& object);
    void selectAllObjects();
    void deselectAllObjects();
    int getNumberOfSelectedObjects() const { return m_selectedCount; }
    unsigned getFirstSelectedObjectIndex() const;
    unsigned getLastSelectedObjectIndex() const;
    const CSequencedObjectRef& getFirstSelectedObject() const;
    const CSequencedObjectRef& getLastSelectedObject() const;

    // Each answers the index of the first offending object, or the number of objects.
    unsigned validate() const;
    unsigned validatePositions() const;
    unsigned validateOwners() const;

protected:
    // The index of the upper bound of a position (objects assumed in order).
    unsigned upperBound(double position) const;
    static void requireObject(const CSequencedObjectRef& object);

    CLoopModel* m_model;
    std::vector<CSequencedObjectRef> m_objects;
    std::int32_t m_selectedCount;
    bool m_isPrimaryOwner;
};

} // namespace loop
