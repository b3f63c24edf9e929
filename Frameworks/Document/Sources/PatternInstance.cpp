/*
 * Puts an interface object around an inner pattern instance and links it to a pattern. Position,
 * duration and selection come from the SequencedObject base, while the pattern link is kept by the
 * inner object and translated to and from LoopPattern on each access. Archiving writes the base's
 * fields and then the pattern; decoding reads them back in that order.
 */
#include "Document/PatternInstance.h"

#include "Document/CPattern.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopPattern.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"

using foundation::Ref;

PatternInstance::PatternInstance(const loop::CSequencedObjectRef& ref)
    : SequencedObject(ref)
{
    // instance() casts m_data without a check, so the type is settled here; a null reference or
    // another kind of element fails the requirement.
    FOUNDATION_REQUIRE(dynamic_cast<loop::CPatternInstance*>(ref.getPtr()));
}

Ref<PatternInstance> PatternInstance::create()
{
    return Ref<PatternInstance>(new PatternInstance(new loop::CPatternInstance()));
}

Ref<PatternInstance> PatternInstance::create(LoopPattern* pattern, double position, double duration)
{
    Ref<PatternInstance> instance = create();
    instance->setPattern(pattern);
    instance->setPosition(position);
    instance->setDuration(duration);
    return instance;
}

Ref<PatternInstance> PatternInstance::wrap(const loop::CPatternInstanceRef& instance)
{
    // An interface object that already exists is handed back, so that one inner instance does not
    // get a second.
    if (PatternInstance* existing = loop::interfaceOf<PatternInstance>(instance.getPtr()))
        return Ref<PatternInstance>(existing);
    return Ref<PatternInstance>(new PatternInstance(loop::CSequencedObjectRef(instance.getPtr())));
}

loop::CPatternInstance& PatternInstance::instance() const { return static_cast<loop::CPatternInstance&>(*m_data); }

loop::CPatternInstanceRef PatternInstance::patternInstanceRef() const { return loop::CPatternInstanceRef(&instance()); }

Ref<SequencedObject> PatternInstance::copy() const
{
    // The inner copy constructor decides what is carried over; the result is a new interface
    // object around that copy.
    return loop::guarded(
        [&] { return Ref<SequencedObject>(new PatternInstance(new loop::CPatternInstance(instance()))); });
}

std::string PatternInstance::description() const
{
    LoopPattern* pattern = this->pattern();
    const std::string patternName = pattern ? pattern->name() : std::string("nil");
    return zeltrix::formatString("%s pattern=%s, position=%.2f, duration=%.2f, selected=%d",
        loop::objectAddressText(this).c_str(), patternName.c_str(), position(), duration(), selected() ? 1 : 0);
}

LoopPattern* PatternInstance::pattern() const { return loop::interfaceOf<LoopPattern>(instance().getPattern()); }

void PatternInstance::setPattern(LoopPattern* pattern)
{
    instance().setPattern(pattern ? pattern->patternRef() : loop::CPatternRef());
}

std::vector<std::string> PatternInstance::archiveClassNames() const
{
    return { "PatternInstance", "SequencedObject", "NSObject" };
}

void PatternInstance::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    SequencedObject::encodeWithCoder(coder);
    coder.encodeObject("pattern", pattern());
}

foundation::Ref<foundation::Object> PatternInstance::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    foundation::Ref<PatternInstance> instance
        = PatternInstance::wrap(loop::CPatternInstanceRef(new loop::CPatternInstance()));
    // Comes before the fields are read, so that a record leading back to this instance can find
    // it.
    coder.registerDecoded(instance.get());
    instance->initWithCoder(coder);
    foundation::Ref<foundation::Object> pattern = coder.decodeObject("pattern");
    // A record without a pattern is accepted and leaves the link unset.
    if (pattern)
        instance->setPattern(foundation::KeyedUnarchiver::requireClass<LoopPattern>(pattern, "pattern").get());
    return instance;
}
