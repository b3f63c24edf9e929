/*
 * Presents an inner loop::CPattern as a named collection of row instances, with access to its
 * selected sections and its song file record. The inner pattern owns order and content, while
 * m_rowInstanceHolds keeps the row instances' interface objects alive. The four methods that add
 * or remove a row instance take a SongLock on the model, change the inner pattern and then update
 * the holds. Reads go through interfaceObjectOf, which makes a missing interface object on demand.
 * Copying and decoding both start from a fresh pattern and append row instances one at a time.
 */
#include "Document/LoopPattern.h"

#include <algorithm>

#include "Document/CLoopModel.h"
#include "Document/CRowInstance.h"
#include "Document/CSequence.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopModel.h"
#include "Document/LoopPatternSelectedAudioSectionsEnumerator.h"
#include "Document/RowInstance.h"
#include "Document/SequencedObject.h"
#include "Document/SongLock.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/LoopPreferences.h"

using foundation::Ref;

LoopPattern::LoopPattern(const loop::CPatternRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

LoopPattern::~LoopPattern()
{
    // Holds go first and the link from the inner pattern last. The inner pattern may be shared and
    // live on, and must not lead back to a destroyed object.
    m_rowInstanceHolds.releaseAll();
    loop::clearInterfaceObject(*m_data, this);
}

Ref<LoopPattern> LoopPattern::create(const std::string& name)
{
    // Names are UTF-8 throughout: a name with accents must come back as it went in.
    Ref<LoopPattern> pattern(new LoopPattern(new loop::CPattern(zeltrix::CString(name))));
    pattern->setScrollableDuration(LoopPreferences::floatForKey(LoopDefaultPatternDurationKey));
    return pattern;
}

Ref<LoopPattern> LoopPattern::wrap(const loop::CPatternRef& pattern)
{
    // Reusing the linked object keeps the row instance holds in one place; a second interface
    // object would start with none.
    if (LoopPattern* existing = loop::interfaceOf<LoopPattern>(pattern.getPtr()))
        return Ref<LoopPattern>(existing);
    return Ref<LoopPattern>(new LoopPattern(pattern));
}

Ref<LoopPattern> LoopPattern::copy() const
{
    Ref<LoopPattern> copyPattern = create(name());
    FOUNDATION_REQUIRE(copyPattern);
    // Set before any row instance is appended, because appendRowInstance builds its SongLock from
    // the pattern's model. The inner model is passed directly, so this does not depend on the
    // model having an interface object.
    loop::guarded([&] { copyPattern->m_data->setModel(loop::CLoopModelRef(m_data->getModel())); });
    copyPattern->setTranspose(transpose());
    for (std::uint32_t i = 0; i < numberOfRowInstances(); ++i) {
        Ref<LoopSequence> copied = rowInstanceAtIndex(i)->copy();
        // copy() is declared to return a LoopSequence, so the cast recovers the row instance type
        // and the check stops on anything else. The local reference keeps the copy alive until
        // appendRowInstance has taken its hold.
        auto* copyRowInstance = dynamic_cast<RowInstance*>(copied.get());
        FOUNDATION_REQUIRE(copyRowInstance);
        copyRowInstance->setPattern(copyPattern.get());
        copyPattern->appendRowInstance(copyRowInstance);
    }
    return copyPattern;
}

LoopModel* LoopPattern::model() const { return loop::interfaceOf<LoopModel>(m_data->getModel()); }

void LoopPattern::setModel(LoopModel* model)
{
    loop::guarded([&] { m_data->setModel(model ? model->modelRef() : loop::CLoopModelRef()); });
}

std::string LoopPattern::name() const { return m_data->getName().getStringRef(); }

void LoopPattern::setName(const std::string& name) { m_data->setName(zeltrix::CString(name)); }

float LoopPattern::transpose() const { return m_data->getTranspose(); }

void LoopPattern::setTranspose(float transpose) { m_data->setTranspose(transpose); }

bool LoopPattern::needsUIRefresh() const { return m_data->getNeedsUIRefresh(); }

void LoopPattern::setNeedsUIRefresh(bool value) { m_data->setNeedsUIRefresh(value); }

// Gives the inner audible duration, except for the model's main sequence, which lasts at least as
// long as the first object of the video sequence. With an audible duration of 30 and a video of
// 42.5, the main sequence reports 42.5 and another pattern reports 30.
double LoopPattern::audibleDuration() const
{
    return loop::guarded([&] {
        const double audible = m_data->getAudibleDuration();
        loop::CLoopModel* model = m_data->getModel();
        // The order of the tests matters: the model must exist before it is asked anything, and
        // its main sequence is requested only when it has at least one pattern.
        if (!model || model->getNumberOfPatterns() == 0 || model->getMainSequence().getPtr() != m_data.getPtr())
            return audible;
        const loop::CSequenceRef& videoSequence = model->getVideoSequence();
        // An absent or empty video sequence has no first object to measure.
        if (!videoSequence || videoSequence->getNumberOfObjects() == 0)
            return audible;
        return std::max(videoSequence->getObjectAtIndex(0)->getDuration(), audible);
    });
}

void LoopPattern::invalidateAudibleDuration() { m_data->invalidateAudibleDuration(); }

std::uint32_t LoopPattern::numberOfRowInstances() const { return m_data->getNumberOfRowInstances(); }

RowInstance* LoopPattern::interfaceObjectOf(const loop::CRowInstanceRef& rowInstance) const
{
    if (!rowInstance)
        return nullptr;
    if (RowInstance* existing = loop::interfaceOf<RowInstance>(rowInstance.getPtr()))
        return existing;
    // A row instance the inner layer added gets its interface object here, held like any other.
    Ref<RowInstance> made = RowInstance::wrap(rowInstance);
    // Without this hold the new object would die with the local reference and the returned pointer
    // would dangle.
    m_rowInstanceHolds.hold(made.get());
    return made.get();
}

RowInstance* LoopPattern::rowInstanceAtIndex(std::uint32_t index) const
{
    if (index >= numberOfRowInstances())
        return nullptr;
    return interfaceObjectOf(loop::guarded([&] { return m_data->getRowInstanceAtIndex(index); }));
}

void LoopPattern::appendRowInstance(RowInstance* rowInstance)
{
    // Lives to the end of the method, so it spans both the inner change and the hold that follows.
    SongLock songLock(model());
    loop::guarded(
        [&] { m_data->appendRowInstance(rowInstance ? rowInstance->rowInstanceRef() : loop::CRowInstanceRef()); });
    m_rowInstanceHolds.hold(rowInstance);
}

void LoopPattern::insertRowInstance(RowInstance* rowInstance, std::uint32_t index)
{
    SongLock songLock(model());
    loop::guarded([&] {
        m_data->insertRowInstanceAtIndex(rowInstance ? rowInstance->rowInstanceRef() : loop::CRowInstanceRef(), index);
    });
    m_rowInstanceHolds.hold(rowInstance);
}

std::uint32_t LoopPattern::removeRowInstance(RowInstance* rowInstance)
{
    SongLock songLock(model());
    // Keeps the row instance alive after its hold is given back. Declared after the lock, it is
    // destroyed before it, so if this is the last reference the row instance goes while the lock
    // is still in place.
    Ref<RowInstance> keep(rowInstance);
    const std::uint32_t index = loop::guarded([&] {
        return m_data->removeRowInstance(rowInstance ? rowInstance->rowInstanceRef() : loop::CRowInstanceRef());
    });
    m_rowInstanceHolds.release(rowInstance);
    return index;
}

void LoopPattern::removeRowInstanceAtIndex(std::uint32_t index)
{
    SongLock songLock(model());
    // Fetched before the removal, since afterwards the same index names the next row instance or
    // none. An index past the end gives null, and the pattern is left as it was.
    Ref<RowInstance> rowInstance(rowInstanceAtIndex(index));
    if (!rowInstance)
        return;
    loop::guarded([&] { m_data->removeRowInstanceAtIndex(index); });
    m_rowInstanceHolds.release(rowInstance.get());
}

std::uint32_t LoopPattern::indexOfRowInstance(const RowInstance* rowInstance) const
{
    return loop::guarded([&] {
        return m_data->indexOfRowInstance(rowInstance ? rowInstance->rowInstanceRef() : loop::CRowInstanceRef());
    });
}

void LoopPattern::selectAllSections()
{
    loop::guarded([&] { m_data->selectAllSections(); });
}

void LoopPattern::deselectAllSections()
{
    loop::guarded([&] { m_data->deselectAllSections(); });
}

// Returns null when nothing is selected, when the section has no owner, or when its owner has no
// interface object. Wrapping the section here would not do, because nothing would hold the new
// object once the raw pointer was returned.
SequencedObject* LoopPattern::firstSelectedSection() const
{
    const loop::CSequencedObjectRef section = loop::guarded([&] { return m_data->getFirstSelectedSection(); });
    if (!section)
        return nullptr;
    if (SequencedObject* existing = loop::interfaceOf<SequencedObject>(section.getPtr()))
        return existing;
    // Reached through its row instance, which makes and holds a missing interface object.
    loop::CSequence* owner = section->getOwner();
    LoopSequence* rowInstance = owner ? loop::interfaceOf<LoopSequence>(owner) : nullptr;
    return rowInstance ? rowInstance->objectAtIndex(owner->indexOfObject(section)) : nullptr;
}

Ref<LoopPatternSelectedAudioSectionsEnumerator> LoopPattern::selectedSectionsEnumerator()
{
    return LoopPatternSelectedAudioSectionsEnumerator::create(this);
}

void LoopPattern::performOnSelectedObjects(const std::function<void(SequencedObject&)>& action)
{
    Ref<LoopPatternSelectedAudioSectionsEnumerator> enumerator = selectedSectionsEnumerator();
    // The reference keeps each section alive while the action runs, even if the action takes it
    // out of its row instance.
    while (Ref<SequencedObject> section = enumerator->nextObject())
        action(*section);
}

bool LoopPattern::didRenameAudioSource(AudioSource* source)
{
    bool used = false;
    for (std::uint32_t i = 0; i < numberOfRowInstances(); ++i) {
        if (RowInstance* rowInstance = rowInstanceAtIndex(i))
            used = rowInstance->didRenameAudioSource(source) || used;
    }
    return used;
}

std::size_t LoopPattern::holdCount(const RowInstance* rowInstance) const
{
    return m_rowInstanceHolds.count(rowInstance);
}

std::vector<std::string> LoopPattern::archiveClassNames() const { return { "LoopPattern", "NSObject" }; }

void LoopPattern::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString("name", name());
    // Written only when the pattern belongs to a model with a document. decodeWithCoder does not
    // read this key; it works out the scrollable duration from the decoded row instances.
    if (model() && model()->document())
        coder.encodeDouble("duration", duration());
    coder.encodeFloat("transpose", transpose());
    coder.encodeInt32("number of row instances", static_cast<std::int32_t>(numberOfRowInstances()));
    for (std::uint32_t i = 0; i < numberOfRowInstances(); ++i)
        coder.encodeObject(rowInstanceAtIndex(i));
}

foundation::Ref<foundation::Object> LoopPattern::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    foundation::Ref<LoopPattern> pattern = LoopPattern::wrap(loop::CPatternRef(new loop::CPattern()));
    // Registered before the row instances are decoded, so that their records can refer back to
    // this pattern.
    coder.registerDecoded(pattern.get());
    pattern->setName(coder.decodeString("name").value_or(""));
    pattern->setTranspose(coder.decodeFiniteFloat("transpose"));
    const std::int32_t count = coder.decodeInt32("number of row instances");
    // Checked before the loop because the count decides how many unkeyed objects are read; they
    // come back in the order they were written.
    coder.requireUnkeyedCount(count, "row instances");
    for (std::int32_t i = 0; i < count; ++i)
        pattern->appendRowInstance(
            foundation::KeyedUnarchiver::requireClass<RowInstance>(coder.decodeObject(), "row instance").get());
    // Must come last: the audible duration depends on the row instances appended above.
    pattern->setScrollableDuration(pattern->audibleDuration());
    return pattern;
}
