/*
 * Presents an inner loop::CParameterList as an ordered list of LoopParameter objects. Order and
 * membership live in the inner list; this object adds m_parameterHolds, which keeps the
 * parameters' interface objects alive. Adding or removing a parameter therefore changes the inner
 * list first and the holds second. Lookups fetch an inner parameter and pass it through
 * interfaceObjectOf, which makes and holds a missing interface object. Encoding and decoding walk
 * the parameters in list order.
 */
#include "Document/LoopParameterList.h"

#include "Document/CEffect.h"
#include "Document/CRow.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopRow.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"

using foundation::Ref;

namespace {
// Turns a null parameter into an empty reference, so the callers below can pass their argument on
// without a test of their own.
loop::CParameterRef referenceOf(const LoopParameter* parameter)
{
    return parameter ? parameter->parameterRef() : loop::CParameterRef();
}
} // namespace

LoopParameterList::LoopParameterList(const loop::CParameterListRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

LoopParameterList::~LoopParameterList()
{
    // The holds are given back while the inner list is still linked to this object. The link is
    // cut last, since others may share the inner list and look up its interface object later.
    m_parameterHolds.releaseAll();
    loop::clearInterfaceObject(*m_data, this);
}

Ref<LoopParameterList> LoopParameterList::create(LoopRow* row)
{
    Ref<LoopParameterList> list(new LoopParameterList(new loop::CParameterList()));
    if (row)
        list->setRow(row);
    return list;
}

Ref<LoopParameterList> LoopParameterList::wrap(const loop::CParameterListRef& list)
{
    if (LoopParameterList* existing = loop::interfaceOf<LoopParameterList>(list.getPtr()))
        return Ref<LoopParameterList>(existing);
    return Ref<LoopParameterList>(new LoopParameterList(list));
}

std::string LoopParameterList::description() const
{
    return zeltrix::formatString(
        "%s number of parameters=%d", loop::objectAddressText(this).c_str(), static_cast<int>(numberOfParameters()));
}

LoopRow* LoopParameterList::row() const { return loop::interfaceOf<LoopRow>(m_data->getRow()); }

void LoopParameterList::setRow(LoopRow* row) { m_data->setRow(row ? row->rowRef() : loop::CRowRef()); }

LoopEffect* LoopParameterList::effect() const { return loop::interfaceOf<LoopEffect>(m_data->getEffect()); }

void LoopParameterList::setEffect(LoopEffect* effect)
{
    m_data->setEffect(effect ? effect->effectRef() : loop::CEffectRef());
}

std::uint32_t LoopParameterList::numberOfParameters() const { return m_data->getNumberOfParameters(); }

LoopParameter* LoopParameterList::interfaceObjectOf(const loop::CParameterRef& parameter) const
{
    if (!parameter)
        return nullptr;
    if (LoopParameter* existing = loop::interfaceOf<LoopParameter>(parameter.getPtr()))
        return existing;
    // The local reference ends with this method, so the hold is what keeps the returned raw
    // pointer valid. The next lookup finds the linked object above and takes no further hold. The
    // holds are mutable because this happens in const lookups.
    Ref<LoopParameter> made = LoopParameter::wrap(parameter);
    m_parameterHolds.hold(made.get());
    return made.get();
}

LoopParameter* LoopParameterList::parameterAtIndex(std::uint32_t index) const
{
    // With three parameters the valid indexes are 0 to 2; index 3 gives null and never reaches the
    // inner list.
    if (index >= numberOfParameters())
        return nullptr;
    return interfaceObjectOf(loop::guarded([&] { return m_data->getParameterAtIndex(index); }));
}

LoopParameter* LoopParameterList::parameterByID(std::uint32_t parameterID) const
{
    return interfaceObjectOf(loop::guarded([&] { return m_data->getParameterByID(parameterID); }));
}

void LoopParameterList::appendParameter(LoopParameter* parameter)
{
    loop::guarded([&] { m_data->appendParameter(referenceOf(parameter)); });
    // Taken only after the inner append has returned, so the holds do not run ahead of the inner
    // list.
    m_parameterHolds.hold(parameter);
}

void LoopParameterList::insertParameter(LoopParameter* parameter, std::uint32_t index)
{
    loop::guarded([&] { m_data->insertParameterAtIndex(referenceOf(parameter), index); });
    m_parameterHolds.hold(parameter);
}

std::uint32_t LoopParameterList::removeParameter(LoopParameter* parameter)
{
    // Giving back the hold may drop the last other reference. This one keeps the parameter alive
    // until the method ends, as its pointer is used again after the inner removal.
    Ref<LoopParameter> keep(parameter);
    const std::uint32_t index = loop::guarded([&] { return m_data->removeParameter(referenceOf(parameter)); });
    m_parameterHolds.release(parameter);
    return index;
}

std::uint32_t LoopParameterList::indexOfParameter(const LoopParameter* parameter) const
{
    return loop::guarded([&] { return m_data->getIndexOfParameter(referenceOf(parameter)); });
}

float LoopParameterList::parameterValue(std::uint32_t parameterID) const
{
    return loop::guarded([&] { return m_data->getParameterValue(parameterID); });
}

void LoopParameterList::setParameterValue(std::uint32_t parameterID, float value)
{
    loop::guarded([&] { m_data->setParameterValue(parameterID, value); });
}

std::size_t LoopParameterList::holdCount(const LoopParameter* parameter) const
{
    return m_parameterHolds.count(parameter);
}

std::vector<std::string> LoopParameterList::archiveClassNames() const { return { "LoopParameterList", "NSObject" }; }

void LoopParameterList::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeObject("row", row());
    coder.encodeObject("effect", effect());
    coder.encodeInt32("number of parameters", static_cast<std::int32_t>(numberOfParameters()));
    // The parameters are written without keys, so their order is the only thing that identifies
    // them. parameterAtIndex also supplies interface objects for parameters that had none.
    for (std::uint32_t i = 0; i < numberOfParameters(); ++i)
        coder.encodeObject(parameterAtIndex(i));
}

foundation::Ref<foundation::Object> LoopParameterList::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    using foundation::KeyedUnarchiver;
    foundation::Ref<LoopParameterList> list
        = LoopParameterList::wrap(loop::CParameterListRef(new loop::CParameterList()));
    // Registered before anything nested is decoded, so that a row, effect or parameter can refer
    // back to this list while it is still being filled.
    coder.registerDecoded(list.get());
    if (foundation::Ref<foundation::Object> row = coder.decodeObject("row"))
        list->setRow(KeyedUnarchiver::requireClass<LoopRow>(row, "row").get());
    if (foundation::Ref<foundation::Object> effect = coder.decodeObject("effect"))
        list->setEffect(KeyedUnarchiver::requireClass<LoopEffect>(effect, "effect").get());
    const std::int32_t count = coder.decodeInt32("number of parameters");
    // The count comes from the record and decides how many unkeyed objects are read, so it is
    // checked before the loop. Each object must then be a LoopParameter, in the order the encoder
    // wrote them.
    coder.requireUnkeyedCount(count, "parameters");
    for (std::int32_t i = 0; i < count; ++i)
        list->appendParameter(KeyedUnarchiver::requireClass<LoopParameter>(coder.decodeObject(), "parameter").get());
    return list;
}
