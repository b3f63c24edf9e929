/*
 * Gives a song's row its interface object, a layer over the inner row in m_data. Name, flags,
 * parameter list, envelopes and effects live in the inner row, while the image, the script
 * timeslice and the temporary row instances are kept here. Adding or removing a child, or
 * replacing the parameter list, happens under the song lock and updates m_childHolds as well, so
 * that the raw pointers returned by the getters have an owner. A new row needs its parameter list
 * first, then the parameters, then the envelopes that refer to them.
 */
#include "Document/LoopRow.h"

#include "Document/CEffect.h"
#include "Document/CEnvelope.h"
#include "Document/CParameterList.h"
#include "Document/DocumentStrings.h"
#include "Document/Envelope.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopModel.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopTimeslice.h"
#include "Document/RowInstance.h"
#include "Document/SongLock.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/LocalizedString.h"
#include "Plinthe/Support/LoopPreferences.h"

using foundation::Ref;

namespace {

float preference(const char* key) { return LoopPreferences::floatForKey(key); }

// Finds the interface object of an inner child, or makes one; an empty reference gives null. The
// result is a raw pointer, so a newly made object must be put into holds before the local Ref goes
// away. Const getters come through here too, so merely reading a child can add a hold.
template <class Interface, class Inner>
Interface* interfaceOrWrap(const zeltrix::CSharedObjectRef<Inner>& inner, foundation::ChildHolds& holds)
{
    if (!inner)
        return nullptr;
    if (Interface* existing = loop::interfaceOf<Interface>(inner.getPtr()))
        return existing;
    // A child the inner layer added gets its interface object here, held like any other.
    Ref<Interface> made = Interface::wrap(inner);
    holds.hold(made.get());
    return made.get();
}

} // namespace

LoopRow::LoopRow(const loop::CRowRef& ref)
    : m_data(ref)
{
    FOUNDATION_REQUIRE(ref);
    loop::setInterfaceObject(*m_data, this);
}

// The script timeslice was created with this row as its owner and may have other holders, so it is
// detached before the row drops its reference. The link from the inner row is cleared last, since
// the inner row can outlive this object.
LoopRow::~LoopRow()
{
    m_image = nullptr;
    if (m_scriptTimeslice)
        m_scriptTimeslice->setOwner(nullptr);
    m_scriptTimeslice = nullptr;
    m_tempRowInstances.clear();
    m_childHolds.releaseAll();
    loop::clearInterfaceObject(*m_data, this);
}

// The order is binding. addStandardParameters() appends to the list without a null check, so
// setParameters() has to come before it, and addStandardEnvelopes() requires the volume and pan
// parameters to be in that list already.
Ref<LoopRow> LoopRow::create(const std::string& name)
{
    Ref<LoopRow> row = loop::guarded([&] { return Ref<LoopRow>(new LoopRow(new loop::CRow(zeltrix::CString(name)))); });
    row->m_scriptTimeslice = LoopTimeslice::create(row.get());
    Ref<LoopParameterList> parameters = LoopParameterList::create(row.get());
    FOUNDATION_REQUIRE(parameters);
    row->setParameters(parameters.get());
    row->addStandardParameters();
    row->addStandardEnvelopes();
    return row;
}

Ref<LoopRow> LoopRow::wrap(const loop::CRowRef& row)
{
    if (LoopRow* existing = loop::interfaceOf<LoopRow>(row.getPtr()))
        return Ref<LoopRow>(existing);
    return Ref<LoopRow>(new LoopRow(row));
}

void LoopRow::addStandardParameters()
{
    struct Standard {
        std::uint32_t parameterID;
        const char* nameKey;
        float value;
        float minimum;
        float maximum;
        std::uint32_t unitType;
    };
    // Built on each call, so a new row picks up the preferences as they are now. The parameters
    // are appended in table order, but each is identified by its id and not by its position.
    const Standard standards[] = {
        { loop::CRow::kVolumeParameter, "Volume", preference(LoopDefaultRowGainKey), preference(LoopMinimumGainKey),
            preference(LoopMaximumGainKey), loop::CParameter::kUnitDecibels },
        { loop::CRow::kPanParameter, "Pan", preference(LoopDefaultRowPanKey), preference(LoopMinimumPanKey),
            preference(LoopMaximumPanKey), loop::CParameter::kUnitPan },
        { loop::CRow::kMuteParameter, "Mute", 0.0f, 0.0f, 1.0f, loop::CParameter::kUnitBoolean },
        { loop::CRow::kSoloParameter, "Solo", 0.0f, 0.0f, 1.0f, loop::CParameter::kUnitBoolean },
        { loop::CRow::kTransposeParameter, "Transpose", preference(LoopDefaultTransposeKey),
            preference(LoopMinimumTransposeKey), preference(LoopMaximumTransposeKey),
            loop::CParameter::kUnitRelativeSemiTones },
        { loop::CRow::kTempoParameter, "Tempo", preference(LoopDefaultTempoKey), preference(LoopMinimumTempoKey),
            preference(LoopMaximumTempoKey), loop::CParameter::kUnitBPM },
        { loop::CRow::kBypassParameter, "Bypass", 0.0f, 0.0f, 1.0f, loop::CParameter::kUnitBoolean },
    };
    LoopParameterList* list = parameters();
    for (const Standard& standard : standards) {
        Ref<LoopParameter> parameter = LoopParameter::create(standard.parameterID, documentString(standard.nameKey),
            standard.value, standard.minimum, standard.maximum, standard.unitType);
        FOUNDATION_REQUIRE(parameter);
        list->appendParameter(parameter.get());
    }
}

// Range and initial value come from the same preferences as those of the matching parameters. Each
// envelope is tied to the parameter already in the row's list, so the requirement fails when the
// list is missing or lacks that id.
void LoopRow::addStandardEnvelopes()
{
    struct Standard {
        float minimum;
        float maximum;
        float initial;
        std::uint32_t parameterID;
        const char* labelKey;
    };
    const Standard standards[] = {
        { preference(LoopMinimumGainKey), preference(LoopMaximumGainKey), preference(LoopDefaultRowGainKey),
            loop::CRow::kVolumeParameter, "Volume" },
        { preference(LoopMinimumPanKey), preference(LoopMaximumPanKey), preference(LoopDefaultRowPanKey),
            loop::CRow::kPanParameter, "Pan" },
    };
    LoopParameterList* list = parameters();
    for (const Standard& standard : standards) {
        Ref<Envelope> envelope = Envelope::create(standard.minimum, standard.maximum, standard.initial);
        LoopParameter* parameter = list ? list->parameterByID(standard.parameterID) : nullptr;
        FOUNDATION_REQUIRE(parameter);
        envelope->setParameter(parameter);
        envelope->setPrimaryLabel(documentString(standard.labelKey));
        appendEnvelope(envelope.get());
    }
}

std::string LoopRow::description() const { return "name=" + name(); }

// The count is taken once and index 0 is removed each time, as the later children move down: with
// three effects the loop runs for i = 3, 2, 1. Effects go through removeEffect(), which also
// closes their windows. The parameter list has to stay, because the new envelopes look up their
// parameters in it.
void LoopRow::resetState()
{
    for (std::uint32_t i = numberOfEffects(); i > 0; --i)
        removeEffect(effectAtIndex(0));
    for (std::uint32_t i = numberOfEnvelopes(); i > 0; --i)
        removeEnvelope(envelopeAtIndex(0));
    addStandardEnvelopes();
}

void LoopRow::setTempRowInstances(std::vector<Ref<RowInstance>> rowInstances)
{
    m_tempRowInstances = std::move(rowInstances);
}

LoopModel* LoopRow::model() const { return loop::interfaceOf<LoopModel>(m_data->getModel()); }

void LoopRow::setModel(LoopModel* model) { m_data->setModel(model ? model->modelRef() : loop::CLoopModelRef()); }

std::string LoopRow::name() const { return m_data->getName().getStringRef(); }

void LoopRow::setName(const std::string& name) { m_data->setName(zeltrix::CString(name)); }

bool LoopRow::selected() const { return m_data->getSelected(); }

void LoopRow::setSelected(bool selected) { m_data->setSelected(selected); }

bool LoopRow::hasExplicitName() const { return m_data->getHasExplicitName(); }

void LoopRow::setHasExplicitName(bool value) { m_data->setHasExplicitName(value); }

bool LoopRow::hasExplicitImage() const { return m_data->getHasExplicitImage(); }

void LoopRow::setHasExplicitImage(bool value) { m_data->setHasExplicitImage(value); }

bool LoopRow::needsUIRefresh() const { return m_data->getNeedsUIRefresh(); }

void LoopRow::setNeedsUIRefresh(bool value) { m_data->setNeedsUIRefresh(value); }

bool LoopRow::isAudible() const { return m_data->getIsAudible(); }

void LoopRow::setIsAudible(bool value) { m_data->setIsAudible(value); }

bool LoopRow::showEnvelopes() const { return m_data->getShowEnvelopes(); }

void LoopRow::setShowEnvelopes(bool value) { m_data->setShowEnvelopes(value); }

bool LoopRow::bypassEffects() const { return m_data->getBypassEffects(); }

void LoopRow::setBypassEffects(bool value) { m_data->setBypassEffects(value); }

LoopParameterList* LoopRow::parameters() const
{
    return interfaceOrWrap<LoopParameterList>(m_data->getParameterList(), m_childHolds);
}

// The new list is held before the old one is released, so setting the list the row already has
// never takes its hold count to zero in between. The old list must be looked up before the inner
// row gets the new one, because the lookup goes through the inner row's current list.
void LoopRow::setParameters(LoopParameterList* parameters)
{
    SongLock songLock(model());
    m_childHolds.hold(parameters);
    m_childHolds.release(loop::interfaceOf<LoopParameterList>(m_data->getParameterList().getPtr()));
    loop::guarded([&] { m_data->setParameterList(parameters ? parameters->listRef() : loop::CParameterListRef()); });
}

// A row with no parameter list gives 0, which looks the same as a parameter whose value is 0.
float LoopRow::parameterValue(std::uint32_t parameterID) const
{
    LoopParameterList* list = parameters();
    return list ? list->parameterValue(parameterID) : 0.0f;
}

void LoopRow::setParameterValue(std::uint32_t parameterID, float value)
{
    if (LoopParameterList* list = parameters())
        list->setParameterValue(parameterID, value);
}

std::vector<Ref<LoopParameter>> LoopRow::arrayWithParameters() const
{
    std::vector<Ref<LoopParameter>> array;
    if (LoopParameterList* list = parameters()) {
        array.reserve(list->numberOfParameters());
        for (std::uint32_t i = 0; i < list->numberOfParameters(); ++i)
            array.emplace_back(list->parameterAtIndex(i));
    }
    return array;
}

std::uint32_t LoopRow::numberOfEnvelopes() const { return m_data->getNumberOfEnvelopes(); }

// Visibility is asked of the interface object, so counting can also create and hold interface
// objects for envelopes that had none.
std::uint32_t LoopRow::numberOfVisibleEnvelopes() const
{
    std::uint32_t visible = 0;
    for (std::uint32_t i = 0; i < numberOfEnvelopes(); ++i) {
        Envelope* envelope = envelopeAtIndex(i);
        if (envelope && envelope->visible())
            ++visible;
    }
    return visible;
}

Envelope* LoopRow::envelopeAtIndex(std::uint32_t index) const
{
    if (index >= numberOfEnvelopes())
        return nullptr;
    return interfaceOrWrap<Envelope>(loop::guarded([&] { return m_data->getEnvelopeAtIndex(index); }), m_childHolds);
}

// The parameter must not be null, as its reference is taken without a further check.
Envelope* LoopRow::envelopeForParameter(const LoopParameter* parameter) const
{
    FOUNDATION_REQUIRE(parameter);
    return interfaceOrWrap<Envelope>(
        loop::guarded([&] { return m_data->getEnvelopeForParameter(parameter->parameterRef()); }), m_childHolds);
}

Envelope* LoopRow::envelopeForParameterID(std::uint32_t parameterID) const
{
    return interfaceOrWrap<Envelope>(
        loop::guarded([&] { return m_data->getEnvelopeForParameterID(parameterID); }), m_childHolds);
}

// The hold is taken only after the inner call has returned: if an exception leaves that call, the
// holds are unchanged. Both steps run under one song lock.
void LoopRow::appendEnvelope(Envelope* envelope)
{
    SongLock songLock(model());
    loop::guarded([&] { m_data->appendEnvelope(envelope ? envelope->envelopeRef() : loop::CEnvelopeRef()); });
    m_childHolds.hold(envelope);
}

void LoopRow::insertEnvelope(Envelope* envelope, std::uint32_t index)
{
    SongLock songLock(model());
    loop::guarded(
        [&] { m_data->insertEnvelopeAtIndex(envelope ? envelope->envelopeRef() : loop::CEnvelopeRef(), index); });
    m_childHolds.hold(envelope);
}

std::uint32_t LoopRow::removeEnvelope(Envelope* envelope)
{
    SongLock songLock(model());
    // After the release below, this may be the last reference to the envelope. It is declared
    // after songLock and so destroyed before it, which means that an envelope nobody else holds
    // goes away while the lock object still exists.
    Ref<Envelope> keep(envelope);
    const std::uint32_t index = loop::guarded(
        [&] { return m_data->removeEnvelope(envelope ? envelope->envelopeRef() : loop::CEnvelopeRef()); });
    m_childHolds.release(envelope);
    return index;
}

std::uint32_t LoopRow::indexOfEnvelope(const Envelope* envelope) const
{
    return loop::guarded(
        [&] { return m_data->getIndexOfEnvelope(envelope ? envelope->envelopeRef() : loop::CEnvelopeRef()); });
}

std::vector<Ref<Envelope>> LoopRow::arrayWithEnvelopes() const
{
    std::vector<Ref<Envelope>> array;
    array.reserve(numberOfEnvelopes());
    for (std::uint32_t i = 0; i < numberOfEnvelopes(); ++i)
        array.emplace_back(envelopeAtIndex(i));
    return array;
}

std::uint32_t LoopRow::numberOfEffects() const { return m_data->getNumberOfEffects(); }

LoopEffect* LoopRow::effectAtIndex(std::uint32_t index) const
{
    if (index >= numberOfEffects())
        return nullptr;
    return interfaceOrWrap<LoopEffect>(loop::guarded([&] { return m_data->getEffectAtIndex(index); }), m_childHolds);
}

void LoopRow::appendEffect(LoopEffect* effect)
{
    SongLock songLock(model());
    loop::guarded([&] { m_data->appendEffect(effect ? effect->effectRef() : loop::CEffectRef()); });
    m_childHolds.hold(effect);
}

void LoopRow::insertEffect(LoopEffect* effect, std::uint32_t index)
{
    SongLock songLock(model());
    loop::guarded([&] { m_data->insertEffectAtIndex(effect ? effect->effectRef() : loop::CEffectRef(), index); });
    m_childHolds.hold(effect);
}

std::uint32_t LoopRow::removeEffect(LoopEffect* effect)
{
    SongLock songLock(model());
    Ref<LoopEffect> keep(effect);
    const std::uint32_t index
        = loop::guarded([&] { return m_data->removeEffect(effect ? effect->effectRef() : loop::CEffectRef()); });
    // The window is closed once the effect is out of the inner row but before the row's hold is
    // given back; keep guarantees that the effect still exists for both steps.
    if (effect)
        effect->closeCustomEffectWindow();
    m_childHolds.release(effect);
    return index;
}

std::uint32_t LoopRow::indexOfEffect(const LoopEffect* effect) const
{
    return loop::guarded([&] { return m_data->getIndexOfEffect(effect ? effect->effectRef() : loop::CEffectRef()); });
}

// Only the order in the inner row changes. The effect remains a child, so its hold is left as it
// is and, unlike removing and inserting it again, its custom window is not closed.
void LoopRow::moveEffect(LoopEffect* effect, std::uint32_t index)
{
    SongLock songLock(model());
    loop::guarded([&] { m_data->moveEffect(effect ? effect->effectRef() : loop::CEffectRef(), index); });
}

std::vector<Ref<LoopEffect>> LoopRow::arrayWithEffects() const
{
    std::vector<Ref<LoopEffect>> array;
    array.reserve(numberOfEffects());
    for (std::uint32_t i = 0; i < numberOfEffects(); ++i)
        array.emplace_back(effectAtIndex(i));
    return array;
}

std::size_t LoopRow::holdCount(const foundation::Object* child) const { return m_childHolds.count(child); }

std::vector<std::string> LoopRow::archiveClassNames() const { return { "LoopRow", "NSObject" }; }

// The envelopes and effects are written without keys and can be told apart only by position. Hence
// both counts are stored, and all envelopes come before all effects; decodeWithCoder() depends on
// this order. The audible flag, the script timeslice and the temporary row instances are not
// written.
void LoopRow::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString("name", name());
    coder.encodeObject("image", image());
    coder.encodeBool("selected", selected());
    coder.encodeBool("explicitly named", hasExplicitName());
    coder.encodeBool("has explicit image", hasExplicitImage());
    coder.encodeBool("show envelopes", showEnvelopes());
    coder.encodeBool("bypass effects", bypassEffects());
    coder.encodeObject("parameters", parameters());
    coder.encodeInt32("number of envelopes", static_cast<std::int32_t>(numberOfEnvelopes()));
    coder.encodeInt32("number of effects", static_cast<std::int32_t>(numberOfEffects()));
    for (std::uint32_t i = 0; i < numberOfEnvelopes(); ++i)
        coder.encodeObject(envelopeAtIndex(i));
    for (std::uint32_t i = 0; i < numberOfEffects(); ++i)
        coder.encodeObject(effectAtIndex(i));
}

namespace {

// The standard parameters of a stored row take their names in the reader's language.
void localizeStandardParameterNames(LoopRow& row)
{
    // Indexed by parameter id, so the order must follow the ids of the row parameters. It differs
    // from the table in addStandardParameters(), where each entry states its id.
    static constexpr const char* kStandardParameterKeys[]
        = { "Volume", "Pan", "Mute", "Solo", "Bypass", "Transpose", "Tempo" };
    for (std::uint32_t i = 0; i < row.numberOfEnvelopes(); ++i) {
        Envelope* envelope = row.envelopeAtIndex(i);
        LoopParameter* parameter = envelope ? envelope->parameter() : nullptr;
        // An effect's parameter keeps its name even when its id falls within the table: one with
        // id 0 would otherwise be renamed to the string for "Volume". Ids of 7 and above have no
        // entry among the seven names and are skipped too.
        if (!parameter || parameter->effect() || parameter->parameterID() >= std::size(kStandardParameterKeys))
            continue;
        const std::string name = documentString(kStandardParameterKeys[parameter->parameterID()]);
        parameter->setName(name);
        envelope->setPrimaryLabel(name);
    }
}

} // namespace

// Starts from wrap() and not create(), which would put standard envelopes in front of the stored
// ones: a row saved with two would come back with four. It also means that a decoded row has no
// script timeslice.
foundation::Ref<foundation::Object> LoopRow::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    using foundation::KeyedUnarchiver;
    foundation::Ref<LoopRow> row = LoopRow::wrap(loop::CRowRef(new loop::CRow()));
    coder.registerDecoded(row.get());
    row->setName(coder.decodeString("name").value_or(""));
    foundation::Ref<foundation::Object> image = coder.decodeObject("image");
    row->setImage(dynamic_cast<foundation::Image*>(image.get()));
    if (coder.containsValueForKey("selected"))
        row->setSelected(coder.decodeBool("selected"));
    row->setHasExplicitName(coder.decodeBool("explicitly named"));
    // Without this key the flag follows from the image: a row that has one counts as having an
    // explicit image.
    row->setHasExplicitImage(coder.containsValueForKey("has explicit image") ? coder.decodeBool("has explicit image")
                                                                             : row->image() != nullptr);
    row->setShowEnvelopes(coder.decodeBool("show envelopes"));
    row->setBypassEffects(coder.decodeBool("bypass effects"));
    if (foundation::Ref<foundation::Object> parameters = coder.decodeObject("parameters"))
        row->setParameters(KeyedUnarchiver::requireClass<LoopParameterList>(parameters, "parameter list").get());
    const std::int32_t envelopes = coder.decodeInt32("number of envelopes");
    const std::int32_t effects = coder.decodeInt32("number of effects");
    // Added in 64 bits so that two large counts cannot overflow: 2147483647 + 2147483647 gives
    // 4294967294. A negative effect count enters the sum as 0, or 5 envelopes and -3 effects would
    // be checked as 2; the raw effect count is then checked by itself.
    coder.requireUnkeyedCount(std::int64_t(envelopes) + std::max(effects, 0), "envelopes and effects");
    coder.requireUnkeyedCount(effects, "effects");
    for (std::int32_t i = 0; i < envelopes; ++i)
        row->appendEnvelope(KeyedUnarchiver::requireClass<Envelope>(coder.decodeObject(), "envelope").get());
    for (std::int32_t i = 0; i < effects; ++i)
        row->appendEffect(KeyedUnarchiver::requireClass<LoopEffect>(coder.decodeObject(), "effect").get());
    // Has to wait until the envelopes are in place, because the parameters are reached through
    // them. A parameter without an envelope keeps its stored name.
    localizeStandardParameterNames(*row);
    return row;
}
