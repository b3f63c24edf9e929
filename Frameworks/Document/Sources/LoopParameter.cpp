/*
 * Presents one inner loop::CParameter to the document layer, and writes and reads its song file
 * record. Nearly all state sits in the inner object behind m_data, so most getters and setters
 * pass straight through. The constructor links the inner object back to this one, the destructor
 * cuts that link, and wrap follows it to find an existing interface object. setEffect records the
 * local effect in the inner parameter and in two fields here, which localEffect later compares.
 * Decoding fills a fresh inner parameter through the same setters that callers use.
 */
#include "Document/LoopParameter.h"

#include <cmath>

#include "Document/CEffect.h"
#include "Document/CParameterList.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameterList.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/LoopConstants.h"

using foundation::Ref;

LoopParameter::LoopParameter(const loop::CParameterRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

// The inner parameter is shared by reference and can outlive this object, so its link back is
// cleared; otherwise a later interfaceOf would hand out a destroyed object.
LoopParameter::~LoopParameter() { loop::clearInterfaceObject(*m_data, this); }

Ref<LoopParameter> LoopParameter::create() { return Ref<LoopParameter>(new LoopParameter(new loop::CParameter())); }

Ref<LoopParameter> LoopParameter::create(std::uint32_t parameterID, const std::string& name, float value, float minimum,
    float maximum, std::uint32_t unitType)
{
    Ref<LoopParameter> parameter = create();
    parameter->setParameterID(parameterID);
    parameter->setName(name);
    parameter->setValue(value);
    parameter->setMinimumValue(minimum);
    parameter->setMaximumValue(maximum);
    parameter->setUnitType(unitType);
    return parameter;
}

Ref<LoopParameter> LoopParameter::wrap(const loop::CParameterRef& parameter)
{
    // Checked first because constructing again would leave two interface objects for one inner
    // parameter, with room for only one link back.
    if (LoopParameter* existing = loop::interfaceOf<LoopParameter>(parameter.getPtr()))
        return Ref<LoopParameter>(existing);
    return Ref<LoopParameter>(new LoopParameter(parameter));
}

Ref<LoopParameter> LoopParameter::copy() const
{
    Ref<LoopParameter> copy = loop::guarded(
        [&] { return Ref<LoopParameter>(new LoopParameter(loop::CParameterRef(new loop::CParameter(*m_data)))); });
    // Only a local effect is carried over. effect() may also answer with the owner list's effect,
    // and setting that one would turn an inherited effect into a local one. setEffect also gives
    // the copy its own reference to the inner effect.
    if (LoopEffect* effect = localEffect())
        copy->setEffect(effect);
    return copy;
}

std::string LoopParameter::description() const
{
    return zeltrix::formatString("name: %s id=%d, value=%.2f, min=%.2f, max=%.2f, type=%d", name().c_str(),
        static_cast<int>(parameterID()), value(), minimumValue(), maximumValue(), static_cast<int>(unitType()));
}

// The ID is compared first, then the effects. Two parameters with ID 3 are equal when their
// effects are of the same component, and unequal when only one side has an effect interface
// object. With none on either side, both inner effects must be null.
bool LoopParameter::isEqualToParameter(const LoopParameter* other) const
{
    if (!other || other->parameterID() != parameterID())
        return false;
    LoopEffect* mine = effect();
    LoopEffect* theirs = other->effect();
    if (mine && theirs)
        return mine->isSameComponent(theirs);
    if (mine || theirs)
        return false;
    // Effects without interface objects still tell a row parameter from an effect parameter.
    return m_data->getEffect() == nullptr && other->m_data->getEffect() == nullptr;
}

bool LoopParameter::isIntegral() const
{
    switch (unitType()) {
    case loop::CParameter::kUnitIndexed:
    case loop::CParameter::kUnitBoolean:
    case loop::CParameter::kUnitRelativeSemiTones:
    case loop::CParameter::kUnitMIDINoteNumber:
    case loop::CParameter::kUnitPan:
        return true;
    default:
        return false;
    }
}

std::uint32_t LoopParameter::parameterID() const { return static_cast<std::uint32_t>(m_data->getID()); }

void LoopParameter::setParameterID(std::uint32_t parameterID) { m_data->setID(parameterID); }

std::string LoopParameter::name() const
{
    // The inner name is a reference that may be null, so it is tested before it is read.
    const zeltrix::CStringRef& name = m_data->getName();
    return name ? name->getStringRef() : std::string();
}

void LoopParameter::setName(const std::string& name)
{
    loop::guarded([&] { m_data->setName(zeltrix::CSTR(name)); });
}

LoopParameterList* LoopParameter::owner() const { return loop::interfaceOf<LoopParameterList>(m_data->getOwner()); }

void LoopParameter::setOwner(LoopParameterList* owner)
{
    m_data->setOwner(owner ? owner->listRef() : loop::CParameterListRef());
}

LoopEffect* LoopParameter::effect() const { return loop::interfaceOf<LoopEffect>(m_data->getEffect()); }

LoopEffect* LoopParameter::localEffect() const
{
    // While the inner parameter still points at the effect setEffect recorded, the weak link
    // answers. Once the inner layer has been given another effect the pointers differ, and the
    // interface object is looked up from the inner effect instead.
    return m_data->getLocalEffect() == m_localEffectRef.getPtr()
        ? m_localEffect.get()
        : loop::interfaceOf<LoopEffect>(m_data->getLocalEffect());
}

void LoopParameter::setEffect(LoopEffect* effect)
{
    loop::CEffectRef ref = effect ? effect->effectRef() : loop::CEffectRef();
    m_data->setEffect(ref);
    // Replaced only after the inner parameter points at the new effect: this assignment may drop
    // the last reference to the old one.
    m_localEffectRef = ref;
    m_localEffect.reset(effect);
}

std::uint32_t LoopParameter::unitType() const { return static_cast<std::uint32_t>(m_data->getUnitType()); }

void LoopParameter::setUnitType(std::uint32_t unitType) { m_data->setUnitType(unitType); }

float LoopParameter::value() const { return m_data->getValue(); }

void LoopParameter::setValue(float value)
{
    // A value that is not finite would make the song unreadable: not a number changes nothing,
    // an infinity stands for the end of the range it points past.
    if (std::isnan(value))
        return;
    // With a range of 0 to 1, positive infinity becomes 1 and negative infinity becomes 0. A
    // finite 5 passes on unchanged.
    if (std::isinf(value))
        value = value > 0.0f ? maximumValue() : minimumValue();
    // The range setters do not check their argument, so the end just substituted may itself be
    // infinite or not a number. The old value then stays.
    if (!std::isfinite(value))
        return;
    m_data->setValue(value);
}

float LoopParameter::minimumValue() const { return m_data->getMinimumValue(); }

void LoopParameter::setMinimumValue(float value) { m_data->setMinimumValue(value); }

float LoopParameter::maximumValue() const { return m_data->getMaximumValue(); }

void LoopParameter::setMaximumValue(float value) { m_data->setMaximumValue(value); }

bool LoopParameter::automated() const { return m_data->getAutomated(); }

void LoopParameter::setAutomated(bool automated)
{
    loop::guarded([&] { m_data->setAutomated(automated); });
}

bool LoopParameter::tempoLinked() const { return m_data->getTempoLinked(); }

void LoopParameter::setTempoLinked(bool linked) { m_data->setTempoLinked(linked); }

float LoopParameter::tempoAtLinkTime() const { return m_data->getTempoAtLinkTime(); }

void LoopParameter::setTempoAtLinkTime(float tempo)
{
    if (std::isfinite(tempo))
        m_data->setTempoAtLinkTime(tempo);
}

std::vector<std::string> LoopParameter::archiveClassNames() const { return { "LoopParameter", "NSObject" }; }

void LoopParameter::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    // The record holds a signed number; the casts here and in decodeWithCoder undo each other, so
    // ID 4294967295 is written as -1 and read back unchanged.
    coder.encodeInt32("parameter ID", static_cast<std::int32_t>(parameterID()));
    coder.encodeString("name", name());
    coder.encodeObject("local effect", localEffect());
    coder.encodeInt32("unit type", static_cast<std::int32_t>(unitType()));
    coder.encodeFloat("value", value());
    coder.encodeFloat("minimum", minimumValue());
    coder.encodeFloat("maximum", maximumValue());
    coder.encodeBool("automated", automated());
    coder.encodeBool("tempo linked", tempoLinked());
    coder.encodeFloat("tempo at link time", tempoAtLinkTime());
}

foundation::Ref<foundation::Object> LoopParameter::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    foundation::Ref<LoopParameter> parameter = LoopParameter::wrap(loop::CParameterRef(new loop::CParameter()));
    // Registered before the nested effect is decoded, because an effect's own parameters name it
    // as their local effect and its record can lead back here.
    coder.registerDecoded(parameter.get());
    parameter->setParameterID(static_cast<std::uint32_t>(coder.decodeInt32("parameter ID")));
    parameter->setName(coder.decodeString("name").value_or(""));
    parameter->setUnitType(static_cast<std::uint32_t>(coder.decodeInt32("unit type")));
    parameter->setValue(coder.decodeFiniteFloat("value"));
    parameter->setMinimumValue(coder.decodeFiniteFloat("minimum"));
    parameter->setMaximumValue(coder.decodeFiniteFloat("maximum"));
    parameter->setAutomated(coder.decodeBool("automated"));
    parameter->setTempoLinked(coder.decodeBool("tempo linked"));
    // A record without this key takes the default tempo.
    parameter->setTempoAtLinkTime(coder.containsValueForKey("tempo at link time")
            ? coder.decodeFiniteFloat("tempo at link time")
            : loop::kDefaultTempo);
    // The encoder writes this key even without a local effect, so both a missing key and a null
    // object must leave the effect unset.
    if (coder.containsValueForKey("local effect")) {
        if (foundation::Ref<foundation::Object> effect = coder.decodeObject("local effect"))
            parameter->setEffect(foundation::KeyedUnarchiver::requireClass<LoopEffect>(effect, "effect").get());
    }
    return parameter;
}
