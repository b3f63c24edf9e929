/*
 * Gives a sequenced inner object its interface side. The constructor registers the new interface
 * object with the inner one, wrap finds it again through that registration, and the destructor
 * clears it. Position, duration and selection live in the inner object and are reached through
 * m_data, so nothing here has to be kept in step. For the song file, encodeWithCoder and
 * initWithCoder carry position and duration, while selection and owner are not written.
 */
#include "Document/SequencedObject.h"

#include "Document/AudioSection.h"
#include "Document/CAudioSection.h"
#include "Document/CEnvelopePoint.h"
#include "Document/CPatternInstance.h"
#include "Document/CSequence.h"
#include "Document/CVideoSection.h"
#include "Document/EnvelopePoint.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopSequence.h"
#include "Document/PatternInstance.h"
#include "Document/VideoSection.h"
#include "Foundation/Exception.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Zeltrix/CException.h"

using foundation::Ref;

SequencedObject::SequencedObject(const loop::CSequencedObjectRef& ref)
    : m_data(ref)
{
    // Checked before the next line dereferences the reference.
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

SequencedObject::~SequencedObject() { loop::clearInterfaceObject(*m_data, this); }

Ref<SequencedObject> SequencedObject::create()
{
    return Ref<SequencedObject>(new SequencedObject(loop::CSequencedObjectRef(new loop::CSequencedObject())));
}

Ref<SequencedObject> SequencedObject::wrap(const loop::CSequencedObjectRef& object)
{
    // A registered interface object is shared again, because making another would leave two for
    // one inner object.
    if (SequencedObject* existing = loop::interfaceOf<SequencedObject>(object.getPtr()))
        return Ref<SequencedObject>(existing);
    loop::CSequencedObject* inner = object.getPtr();
    if (auto* section = dynamic_cast<loop::CAudioSection*>(inner))
        return AudioSection::wrap(loop::CAudioSectionRef(section));
    if (auto* section = dynamic_cast<loop::CVideoSection*>(inner))
        return VideoSection::wrap(loop::CVideoSectionRef(section));
    if (auto* point = dynamic_cast<loop::CEnvelopePoint*>(inner))
        return EnvelopePoint::wrap(loop::CEnvelopePointRef(point));
    if (auto* instance = dynamic_cast<loop::CPatternInstance*>(inner))
        return PatternInstance::wrap(loop::CPatternInstanceRef(instance));
    // Reached when none of the four class tests above matched, so the inner object gets a plain
    // interface object.
    return Ref<SequencedObject>(new SequencedObject(object));
}

double SequencedObject::position() const
{
    return loop::guarded([&] { return m_data->getPosition(); });
}

void SequencedObject::setPosition(double position)
{
    loop::guarded([&] { m_data->setPosition(position); });
}

double SequencedObject::duration() const
{
    return loop::guarded([&] { return m_data->getDuration(); });
}

void SequencedObject::setDuration(double duration)
{
    loop::guarded([&] { m_data->setDuration(duration); });
}

double SequencedObject::endPosition() const { return position() + duration(); }

bool SequencedObject::selected() const
{
    return loop::guarded([&] { return m_data->getSelected(); });
}

void SequencedObject::setSelected(bool selected)
{
    loop::guarded([&] { m_data->setSelected(selected); });
}

// Finds an interface object that is already registered for the owning sequence; unlike wrap, it
// makes no new one.
LoopSequence* SequencedObject::owner() const { return loop::interfaceOf<LoopSequence>(m_data->getOwner()); }

void SequencedObject::setOwner(LoopSequence* owner)
{
    loop::guarded([&] { m_data->setOwner(owner ? owner->sequenceRef() : loop::CSequenceRef()); });
}

Ref<SequencedObject> SequencedObject::copy() const
{
    // The return type is spelled out because a body that only throws would be deduced as void. The
    // method is not pure virtual, since create and wrap make plain objects of this class.
    return loop::guarded([]() -> Ref<SequencedObject> {
        throw zeltrix::CParamException("SequencedObject subclass must implement copying");
    });
}

std::string SequencedObject::description() const
{
    return zeltrix::formatString("%s pos=%.2f, dur=%.2f, selected=%d", loop::objectAddressText(this).c_str(),
        position(), duration(), selected() ? 1 : 0);
}

std::vector<std::string> SequencedObject::archiveClassNames() const
{
    // A storable subclass overrides this with its chain of class names, as VideoSection does.
    foundation::Exception::raise(foundation::kInvalidArgumentException, "an object of a class the song cannot store");
}

void SequencedObject::requireKeyedCoder(const foundation::KeyedArchiver& coder)
{
    if (!coder.allowsKeyedCoding())
        foundation::Exception::raise(
            foundation::kInvalidArgumentException, "Invalid parameter not satisfying: [coder allowsKeyedCoding]");
}

void SequencedObject::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    requireKeyedCoder(coder);
    coder.encodeDouble("position", position());
    coder.encodeDouble("duration", duration());
}

void SequencedObject::initWithCoder(const foundation::KeyedUnarchiver& coder)
{
    // The keys must match those in encodeWithCoder. Going through the setters applies their rules
    // to values from a file too.
    setPosition(coder.decodeFiniteDouble("position"));
    setDuration(coder.decodeFiniteDouble("duration"));
}
