/*
 * Gives an inner sequence its interface object and keeps the interface objects of its elements
 * alive. Order and selection belong to the inner sequence, while m_objectHolds follows its
 * membership. Methods that add or remove elements take the song lock, change the inner sequence
 * and then adjust the holds, except that removeAllObjects() lets go of the holds first. Lookups
 * turn an inner element back into its interface object and make one where none exists. Copying and
 * decoding fill a new sequence through the same adding methods, so its holds are set up along the
 * way.
 */
#include "Document/LoopSequence.h"

#include "Document/CLoopModel.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopModel.h"
#include "Document/LoopSequenceSelectionEnumerator.h"
#include "Document/SequencedObject.h"
#include "Document/SongLock.h"
#include "Document/VideoSection.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"

using foundation::Ref;

namespace {
loop::CSequencedObjectRef referenceOf(const SequencedObject* object)
{
    return object ? object->objectRef() : loop::CSequencedObjectRef();
}
} // namespace

LoopSequence::LoopSequence(const loop::CSequenceRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

LoopSequence::~LoopSequence()
{
    m_objectHolds.releaseAll();
    loop::clearInterfaceObject(*m_data, this);
}

Ref<LoopSequence> LoopSequence::create(LoopModel* model)
{
    return loop::guarded([&] {
        loop::CSequenceRef ref(model ? new loop::CSequence(model->modelRef()) : new loop::CSequence());
        return Ref<LoopSequence>(new LoopSequence(ref));
    });
}

Ref<LoopSequence> LoopSequence::wrap(const loop::CSequenceRef& sequence)
{
    if (LoopSequence* existing = loop::interfaceOf<LoopSequence>(sequence.getPtr()))
        return Ref<LoopSequence>(existing);
    return Ref<LoopSequence>(new LoopSequence(sequence));
}

LoopModel* LoopSequence::model() const { return loop::interfaceOf<LoopModel>(m_data->getModel()); }

// The model can be set once. After that only the same model is accepted, and null is refused too:
// with a current model, wanted is null and equals neither null's case nor the current one. Inner
// models are compared, not interface objects.
void LoopSequence::setModel(LoopModel* model)
{
    loop::CLoopModel* current = m_data->getModel();
    loop::CLoopModel* wanted = model ? model->modelRef().getPtr() : nullptr;
    FOUNDATION_REQUIRE_DESCRIBED(
        current == nullptr || current == wanted, "[self model] == nil || [self model] == model");
    loop::guarded([&] { m_data->setModel(model ? model->modelRef() : loop::CLoopModelRef()); });
}

bool LoopSequence::isPrimaryOwner() const { return m_data->getIsPrimaryOwner(); }

void LoopSequence::setIsPrimaryOwner(bool isPrimaryOwner) { m_data->setIsPrimaryOwner(isPrimaryOwner); }

std::uint32_t LoopSequence::numberOfObjects() const { return m_data->getNumberOfObjects(); }

SequencedObject* LoopSequence::objectAtIndex(std::uint32_t index) const
{
    if (index >= m_data->getNumberOfObjects())
        return nullptr;
    return interfaceObjectOf(m_data->getObjectAtIndex(index));
}

std::uint32_t LoopSequence::indexOfObject(const SequencedObject* object) const
{
    return loop::guarded([&] { return m_data->indexOfObject(referenceOf(object)); });
}

std::uint32_t LoopSequence::objectIndexAtPosition(double position, std::uint8_t relativeTo) const
{
    return loop::guarded([&] { return m_data->getObjectIndexAtPosition(position, relativeTo); });
}

void LoopSequence::addObject(SequencedObject* object)
{
    SongLock songLock(songForLocking());
    loop::guarded([&] { m_data->addObject(referenceOf(object)); });
    m_objectHolds.hold(object);
}

// All references go to the inner sequence in a single call, and the holds follow only when that
// call has returned, one for each object passed in.
void LoopSequence::addObjects(const std::vector<Ref<SequencedObject>>& objects)
{
    SongLock songLock(songForLocking());
    std::vector<loop::CSequencedObjectRef> references;
    references.reserve(objects.size());
    for (const Ref<SequencedObject>& object : objects)
        references.push_back(referenceOf(object.get()));
    loop::guarded([&] { m_data->addObjects(std::move(references)); });
    for (const Ref<SequencedObject>& object : objects)
        m_objectHolds.hold(object.get());
}

void LoopSequence::appendObject(SequencedObject* object)
{
    SongLock songLock(songForLocking());
    loop::guarded([&] { m_data->appendObject(referenceOf(object)); });
    m_objectHolds.hold(object);
}

void LoopSequence::insertObject(SequencedObject* object, std::uint32_t index)
{
    SongLock songLock(songForLocking());
    loop::guarded([&] { m_data->insertObjectAtIndex(referenceOf(object), index); });
    m_objectHolds.hold(object);
}

std::uint32_t LoopSequence::moveObject(SequencedObject* object, double position)
{
    SongLock songLock(songForLocking());
    Ref<SequencedObject> keep(object);
    return loop::guarded([&] { return m_data->moveObject(referenceOf(object), position); });
}

std::uint32_t LoopSequence::removeObject(SequencedObject* object)
{
    SongLock songLock(songForLocking());
    Ref<SequencedObject> keep(object);
    const std::uint32_t countBefore = numberOfObjects();
    const std::uint32_t index = loop::guarded([&] { return m_data->removeObject(referenceOf(object)); });
    // An index at or above the former count means that nothing was removed, so no hold is given
    // back. The count has to be the one from before: removing the last of three objects returns 2,
    // which is below 3 but not below the 2 that remain.
    if (index < countBefore)
        m_objectHolds.release(object);
    return index;
}

Ref<SequencedObject> LoopSequence::removeObjectAtIndex(std::uint32_t index)
{
    SongLock songLock(songForLocking());
    const loop::CSequencedObjectRef removed = loop::guarded([&] { return m_data->removeObjectAtIndex(index); });
    return givenBack(removed);
}

// A null replacement changes nothing and returns null, and so does an empty result from the inner
// sequence, in which case the new object is not held. The new object is held before the old one is
// given back, so replacing an object by itself does not drop its hold count to zero in between.
Ref<SequencedObject> LoopSequence::replaceObjectAtIndex(std::uint32_t index, SequencedObject* object)
{
    SongLock songLock(songForLocking());
    if (!object)
        return nullptr;
    const loop::CSequencedObjectRef old
        = loop::guarded([&] { return m_data->replaceObjectAtIndex(index, object->objectRef()); });
    if (!old)
        return nullptr;
    m_objectHolds.hold(object);
    return givenBack(old);
}

// Turns an inner element that has just been removed into the result for the caller. The Ref has to
// be taken before the hold is released, as that hold may be the last thing keeping the interface
// object alive.
Ref<SequencedObject> LoopSequence::givenBack(const loop::CSequencedObjectRef& removed)
{
    if (!removed)
        return nullptr;
    Ref<SequencedObject> object = SequencedObject::wrap(removed);
    m_objectHolds.release(object.get());
    return object;
}

void LoopSequence::removeAllObjects()
{
    SongLock songLock(songForLocking());
    // The elements must outlive the inner removal, which may still read them.
    std::vector<Ref<SequencedObject>> keep;
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i)
        keep.emplace_back(objectAtIndex(i));
    // Must follow the loop above, since objectAtIndex() can itself add holds. Nothing is destroyed
    // at this point because keep refers to each element until the method ends.
    m_objectHolds.releaseAll();
    loop::guarded([&] { m_data->removeAllObjects(); });
}

std::uint32_t LoopSequence::numberOfSelectedObjects() const
{
    return static_cast<std::uint32_t>(m_data->getNumberOfSelectedObjects());
}

void LoopSequence::selectAllObjects()
{
    loop::guarded([&] { m_data->selectAllObjects(); });
}

void LoopSequence::deselectAllObjects()
{
    loop::guarded([&] { m_data->deselectAllObjects(); });
}

std::uint32_t LoopSequence::firstSelectedObjectIndex() const
{
    return loop::guarded([&] { return m_data->getFirstSelectedObjectIndex(); });
}

std::uint32_t LoopSequence::lastSelectedObjectIndex() const
{
    return loop::guarded([&] { return m_data->getLastSelectedObjectIndex(); });
}

SequencedObject* LoopSequence::firstSelectedObject() const
{
    return interfaceObjectOf(loop::guarded([&] { return m_data->getFirstSelectedObject(); }));
}

SequencedObject* LoopSequence::lastSelectedObject() const
{
    return interfaceObjectOf(loop::guarded([&] { return m_data->getLastSelectedObject(); }));
}

SequencedObject* LoopSequence::interfaceObjectOf(const loop::CSequencedObjectRef& object) const
{
    if (!object)
        return nullptr;
    if (SequencedObject* existing = loop::interfaceOf<SequencedObject>(object.getPtr()))
        return existing;
    // An element the inner layer added gets its interface object here, held like any other.
    Ref<SequencedObject> made = SequencedObject::wrap(object);
    // This hold keeps the returned raw pointer valid once the local Ref is gone; without it the
    // new object could be destroyed on return.
    m_objectHolds.hold(made.get());
    return made.get();
}

Ref<LoopSequenceSelectionEnumerator> LoopSequence::selectedObjectsEnumerator()
{
    return LoopSequenceSelectionEnumerator::create(this);
}

// The Ref in the loop keeps the current object alive while the action runs, even if the action
// takes it out of the sequence.
void LoopSequence::performOnSelectedObjects(const std::function<void(SequencedObject&)>& action)
{
    Ref<LoopSequenceSelectionEnumerator> enumerator = selectedObjectsEnumerator();
    while (Ref<SequencedObject> object = enumerator->nextObject())
        action(*object);
}

Ref<LoopSequence> LoopSequence::makeEmpty() const { return create(); }

// A deep copy: every element is copied and the copies are appended in the same order, each kept by
// the new sequence's own hold after the local Ref goes. The model is shared, not copied, and is
// set on the inner sequence directly.
Ref<LoopSequence> LoopSequence::copy() const
{
    Ref<LoopSequence> copy = makeEmpty();
    FOUNDATION_REQUIRE(copy);
    loop::guarded([&] { copy->m_data->setModel(loop::CLoopModelRef(m_data->getModel())); });
    copy->setIsPrimaryOwner(isPrimaryOwner());
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i) {
        Ref<SequencedObject> objectCopy = objectAtIndex(i)->copy();
        copy->appendObject(objectCopy.get());
    }
    return copy;
}

std::string LoopSequence::descriptionHeader() const
{
    return zeltrix::formatString(
        "#objects=%d, #selected=%d", static_cast<int>(numberOfObjects()), static_cast<int>(numberOfSelectedObjects()));
}

// The header comes first, for example "#objects=2, #selected=1", followed by one indented line for
// each element with its label and its index counted from 0.
std::string LoopSequence::description() const
{
    std::string text = descriptionHeader();
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i) {
        SequencedObject* object = objectAtIndex(i);
        text += zeltrix::formatString("\n\t%s%d: ", descriptionItemLabel(), static_cast<int>(i));
        text += object ? object->description() : std::string("nil");
    }
    return text;
}

// The inner check reports its outcome as a number, and anything other than the full number of
// objects fails the requirement. validateOwners() works the same way.
void LoopSequence::validate() const
{
    const std::uint32_t result = loop::guarded([&] { return m_data->validate(); });
    FOUNDATION_REQUIRE_DESCRIBED(result == numberOfObjects(), "result == [self numberOfObjects]");
}

void LoopSequence::validateOwners() const
{
    const std::uint32_t result = loop::guarded([&] { return m_data->validateOwners(); });
    FOUNDATION_REQUIRE_DESCRIBED(result == numberOfObjects(), "result == [self numberOfObjects]");
}

// Counts the selected elements one by one and requires the number that the inner sequence reports
// to agree with it.
void LoopSequence::validateSelection() const
{
    std::uint32_t expectedNumberOfSelectedObjects = 0;
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i) {
        if (m_data->getObjectAtIndex(i)->getSelected())
            ++expectedNumberOfSelectedObjects;
    }
    FOUNDATION_REQUIRE_DESCRIBED(numberOfSelectedObjects() == expectedNumberOfSelectedObjects,
        "numberOfSelectedObjects == expectedNumberOfSelectedObjects");
}

// Comes from the first element alone. An empty sequence gives null, and so does one whose first
// element is not a video section, since the cast then yields null.
foundation::Movie* LoopSequence::referenceMovie() const
{
    auto* section = dynamic_cast<VideoSection*>(objectAtIndex(0));
    return section ? section->movie() : nullptr;
}

std::size_t LoopSequence::holdCount(const SequencedObject* object) const { return m_objectHolds.count(object); }

std::vector<std::string> LoopSequence::archiveClassNames() const { return { "LoopSequence", "NSObject" }; }

// The elements carry no keys, so the count is stored for the reader and their order in the archive
// is their order in the sequence.
void LoopSequence::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeInt32("number of objects", static_cast<std::int32_t>(numberOfObjects()));
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i)
        coder.encodeObject(objectAtIndex(i));
}

void LoopSequence::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    const std::int32_t count = coder.decodeInt32("number of objects");
    // The count is checked before it is used as a size: a negative one such as -1 would turn into
    // the largest std::size_t in the reserve() call.
    coder.requireUnkeyedCount(count, "objects");
    // Read whole, then added at once: an envelope's tempo map is built once, not after every point.
    std::vector<Ref<SequencedObject>> objects;
    objects.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i)
        objects.push_back(
            foundation::KeyedUnarchiver::requireClass<SequencedObject>(coder.decodeObject(), "sequenced object"));
    addObjects(objects);
}

foundation::Ref<foundation::Object> LoopSequence::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    foundation::Ref<LoopSequence> sequence
        = loop::guarded([] { return LoopSequence::wrap(loop::CSequenceRef(new loop::CSequence())); });
    // Registered before the elements are read, so the coder already knows the sequence while they
    // are being decoded.
    coder.registerDecoded(sequence.get());
    loop::guarded([&] { sequence->initWithCoder(coder); });
    return sequence;
}
