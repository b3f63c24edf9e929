#pragma once
// Interface object of a sequence of sequenced objects. It keeps one hold on
// the interface object of every element it was handed, from insertion until
// removal or its own end; getters hand elements out without a hold for the caller.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Document/CSequence.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Movie.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopModel;
class LoopSequenceSelectionEnumerator;
class SequencedObject;

class LoopSequence : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // A new sequence of the given song (none for null).
    static foundation::Ref<LoopSequence> create(LoopModel* model = nullptr);
    // The inner sequence's interface object: the existing one, or a new one.
    static foundation::Ref<LoopSequence> wrap(const loop::CSequenceRef& sequence);
    ~LoopSequence() override;

    const loop::CSequenceRef& sequenceRef() const { return m_data; }

    LoopModel* model() const;
    // A sequence keeps the first song it is given.
    void setModel(LoopModel* model);
    bool isPrimaryOwner() const;
    void setIsPrimaryOwner(bool isPrimaryOwner);

    std::uint32_t numberOfObjects() const;
    std::uint32_t count() const { return numberOfObjects(); }
    // Null past the end.
    SequencedObject* objectAtIndex(std::uint32_t index) const;
    // The count when absent.
    std::uint32_t indexOfObject(const SequencedObject* object) const;
    std::uint32_t objectIndexAtPosition(double position, std::uint8_t relativeTo) const;

    void addObject(SequencedObject* object);
    // Adds the objects as addObject would one after the other, in time that grows with their number.
    void addObjects(const std::vector<foundation::Ref<SequencedObject>>& objects);
    void appendObject(SequencedObject* object);
    void insertObject(SequencedObject* object, std::uint32_t index);
    std::uint32_t moveObject(SequencedObject* object, double position);
    // The former index (the count when absent). The hold on the object is given
    // back: the caller keeps its own reference if it needs the object further.
    std::uint32_t removeObject(SequencedObject* object);
    // The removed object, or null past the end.
    foundation::Ref<SequencedObject> removeObjectAtIndex(std::uint32_t index);
    // The replaced object; null, and no change, for a null object or an index past the end.
    foundation::Ref<SequencedObject> replaceObjectAtIndex(std::uint32_t index, SequencedObject* object);
    void removeAllObjects();

    std::uint32_t numberOfSelectedObjects() const;
    void selectAllObjects();
    void deselectAllObjects();
    std::uint32_t firstSelectedObjectIndex() const;
    std::uint32_t lastSelectedObjectIndex() const;
    SequencedObject* firstSelectedObject() const;
    SequencedObject* lastSelectedObject() const;
    foundation::Ref<LoopSequenceSelectionEnumerator> selectedObjectsEnumerator();
    // Calls the action with every selected object, in index order.
    void performOnSelectedObjects(const std::function<void(SequencedObject&)>& action);

    // A copy of the same class with the same song and primary-owner flag and
    // a copy of every object.
    virtual foundation::Ref<LoopSequence> copy() const;
    virtual std::string description() const;
    void validate() const;
    void validateOwners() const;
    void validateSelection() const;
    // The movie of the video section at index 0, or null.
    foundation::Movie* referenceMovie() const;

    // Number of holds this sequence keeps on an object's interface object.
    std::size_t holdCount(const SequencedObject* object) const;

protected:
    explicit LoopSequence(const loop::CSequenceRef& ref);
    // A new empty sequence of this one's class, for copying.
    virtual foundation::Ref<LoopSequence> makeEmpty() const;
    // The description's first line, and the word before each object's index.
    virtual std::string descriptionHeader() const;
    virtual const char* descriptionItemLabel() const { return "object "; }

    // The song whose lock an edit of this sequence holds (an envelope's is its row's).
    virtual LoopModel* songForLocking() const { return model(); }
    // The interface object of an element that left, with this sequence's hold on it given back.
    foundation::Ref<SequencedObject> givenBack(const loop::CSequencedObjectRef& removed);
    // The element's interface object, made and held here when it has none yet.
    SequencedObject* interfaceObjectOf(const loop::CSequencedObjectRef& object) const;

    loop::CSequenceRef m_data;
    mutable foundation::ChildHolds m_objectHolds;

protected:
    // Reads the objects that encodeWithCoder writes.
    void initWithCoder(foundation::KeyedUnarchiver& coder);
};
