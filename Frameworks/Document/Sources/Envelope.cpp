/*
 * Presents an inner loop::CEnvelope to the interface side. Parameter, labels and range are read
 * from and written to the inner object, while colour, visibility, centre value and last playback
 * level are kept here. Navigation runs from the envelope to its parameter, the parameter's list,
 * the row and the model, and gives null at the first missing link. Saving and loading use the same
 * keys, and loading needs the parameter first because it decides which inner class is made.
 */
#include "Document/Envelope.h"

#include "Document/CParameter.h"
#include "Document/CRow.h"
#include "Document/CTempoMap.h"
#include "Document/EnvelopePoint.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopEffect.h"
#include "Document/LoopParameter.h"
#include "Document/LoopParameterList.h"
#include "Document/LoopRow.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Plinthe/Support/LoopPreferences.h"

using foundation::Ref;

Envelope::Envelope(const loop::CSequenceRef& ref)
    : LoopSequence(ref)
{
    // This check is what allows envelope() to use an unchecked static_cast on m_data afterwards.
    FOUNDATION_REQUIRE(dynamic_cast<loop::CEnvelope*>(ref.getPtr()));
}

Envelope::~Envelope() = default;

Ref<Envelope> Envelope::create()
{
    Ref<Envelope> envelope(new Envelope(new loop::CEnvelope()));
    const LoopColor& color = LoopEnvelopeBackgroundColor;
    envelope->m_backgroundColor = foundation::Color::create(color.red, color.green, color.blue, color.alpha);
    envelope->m_visible = true;
    return envelope;
}

Ref<Envelope> Envelope::create(float minimum, float maximum, float initialValue)
{
    // The point at beat 0.0 gives initialValue() and setInitialValue() the first point they
    // require.
    Ref<Envelope> envelope = create();
    envelope->setMinimumValue(minimum);
    envelope->setMaximumValue(maximum);
    Ref<EnvelopePoint> point = EnvelopePoint::create(0.0, EnvelopePoint::kCurveLinear, initialValue);
    envelope->addObject(point.get());
    return envelope;
}

Ref<Envelope> Envelope::wrap(const loop::CEnvelopeRef& envelope)
{
    // Looks for an interface object already attached to the inner envelope before making one, so
    // that callers share its colour, visibility and playback state instead of getting a second,
    // blank set.
    if (Envelope* existing = loop::interfaceOf<Envelope>(envelope.getPtr()))
        return Ref<Envelope>(existing);
    return Ref<Envelope>(new Envelope(loop::CSequenceRef(envelope.getPtr())));
}

// The empty envelope takes no parameter, label or range from this one.
Ref<LoopSequence> Envelope::makeEmpty() const { return create(); }

loop::CEnvelope& Envelope::envelope() const { return static_cast<loop::CEnvelope&>(*m_data); }

loop::CEnvelopeRef Envelope::envelopeRef() const { return loop::CEnvelopeRef(&envelope()); }

std::string Envelope::description() const
{
    std::string text = zeltrix::formatString("%s %s number of points=%d", primaryLabel().c_str(),
        secondaryLabel().c_str(), static_cast<int>(numberOfObjects()));
    // Adds one indented line per point to the header line, with "nil" where the index yields no
    // object.
    for (std::uint32_t i = 0; i < numberOfObjects(); ++i) {
        SequencedObject* point = objectAtIndex(i);
        text += zeltrix::formatString("\n\tpoint %d: ", static_cast<int>(i));
        text += point ? point->description() : std::string("nil");
    }
    return text;
}

std::uint32_t Envelope::parameterID() const { return static_cast<std::uint32_t>(envelope().getParameterID()); }

LoopParameter* Envelope::parameter() const { return loop::interfaceOf<LoopParameter>(envelope().getParameter()); }

void Envelope::setParameter(LoopParameter* parameter)
{
    FOUNDATION_REQUIRE(parameter);
    // The new parameter is held before the old one is released, so setting the same parameter
    // again does not let go of it in between. The old one must be looked up before the inner
    // envelope is changed, since parameter() reads it from there.
    m_parameterHold.hold(parameter);
    m_parameterHold.release(this->parameter());
    loop::guarded([&] { envelope().setParameter(parameter->parameterRef()); });
    // Cleared first, so a centre value from the previous parameter cannot survive. Only parameters
    // without an effect may set it again: an effect numbers its parameters itself, and its 0 or 1
    // need not be volume or pan.
    m_hasCenterValue = false;
    if (parameter->parameterRef()->getEffect() == nullptr) {
        if (parameter->parameterID() == loop::CRow::kVolumeParameter) {
            m_centerValue = LoopPreferences::floatForKey(LoopDefaultRowGainKey);
            m_hasCenterValue = true;
        } else if (parameter->parameterID() == loop::CRow::kPanParameter) {
            m_centerValue = LoopPreferences::floatForKey(LoopDefaultRowPanKey);
            m_hasCenterValue = true;
        }
    }
}

LoopEffect* Envelope::effect() const { return loop::interfaceOf<LoopEffect>(envelope().getEffect()); }

LoopRow* Envelope::row() const
{
    LoopParameter* parameter = this->parameter();
    LoopParameterList* list = parameter ? parameter->owner() : nullptr;
    return list ? list->row() : nullptr;
}

LoopModel* Envelope::model() const
{
    LoopRow* row = this->row();
    return row ? row->model() : nullptr;
}

// The result 0 covers both an envelope without a parameter and a parameter whose unit is 0.
std::uint32_t Envelope::unitType() const
{
    loop::CParameter* parameter = envelope().getParameter();
    return parameter ? static_cast<std::uint32_t>(parameter->getUnitType()) : 0;
}

bool Envelope::isIntegral() const
{
    LoopParameter* parameter = this->parameter();
    return parameter && parameter->isIntegral();
}

bool Envelope::isTempoEnvelope() const
{
    // The parameter number alone is not enough, because a parameter of an effect can carry the
    // same number as the row's tempo.
    return envelope().getParameter() && envelope().getEffect() == nullptr
        && parameterID() == loop::CRow::kTempoParameter;
}

std::uint8_t Envelope::defaultCurveType() const
{
    // In these units values between two steps have no meaning, such as halfway between off and on,
    // so a new point should jump and not ramp. An envelope without a parameter has unit 0 and gets
    // the linear curve.
    switch (unitType()) {
    case loop::CParameter::kUnitIndexed:
    case loop::CParameter::kUnitBoolean:
    case loop::CParameter::kUnitRelativeSemiTones:
    case loop::CParameter::kUnitMIDINoteNumber:
        return EnvelopePoint::kCurveSudden;
    default:
        return EnvelopePoint::kCurveLinear;
    }
}

std::string Envelope::primaryLabel() const { return envelope().getPrimaryLabel().getStringRef(); }

void Envelope::setPrimaryLabel(const std::string& label) { envelope().setPrimaryLabel(zeltrix::CString(label)); }

std::string Envelope::secondaryLabel() const { return envelope().getSecondaryLabel().getStringRef(); }

void Envelope::setSecondaryLabel(const std::string& label) { envelope().setSecondaryLabel(zeltrix::CString(label)); }

float Envelope::minimumValue() const { return envelope().getMinimumValue(); }

void Envelope::setMinimumValue(float value) { envelope().setMinimumValue(value); }

float Envelope::maximumValue() const { return envelope().getMaximumValue(); }

void Envelope::setMaximumValue(float value) { envelope().setMaximumValue(value); }

EnvelopePoint* Envelope::initialPoint() const
{
    // Both reading and writing the initial value come through here, so an empty envelope is
    // stopped before index 0 is used.
    FOUNDATION_REQUIRE_DESCRIBED(numberOfObjects() > 0, "[self numberOfObjects] > 0");
    auto* initialPoint = dynamic_cast<EnvelopePoint*>(objectAtIndex(0));
    FOUNDATION_REQUIRE(initialPoint);
    return initialPoint;
}

float Envelope::initialValue() const { return initialPoint()->value(); }

void Envelope::setInitialValue(float value) { initialPoint()->setValue(value); }

EnvelopePoint* Envelope::envelopePointAtIndex(std::uint32_t index) const
{
    // Gives null when the object at the index is not an envelope point.
    return dynamic_cast<EnvelopePoint*>(objectAtIndex(index));
}

// Runs from the class itself up to the root class.
std::vector<std::string> Envelope::archiveClassNames() const { return { "Envelope", "LoopSequence", "NSObject" }; }

// Each key must stay spelled as decodeWithCoder reads it. The centre value is not written, because
// setParameter works it out again on loading, and the last playback level is not written either.
void Envelope::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeObject("parameter", parameter());
    LoopSequence::encodeWithCoder(coder);
    coder.encodeObject("background color", backgroundColor());
    coder.encodeBool("visible", visible());
    coder.encodeString("primary label", primaryLabel());
    coder.encodeString("secondary label", secondaryLabel());
    coder.encodeFloat("minimum value", minimumValue());
    coder.encodeFloat("maximum value", maximumValue());
}

foundation::Ref<foundation::Object> Envelope::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    // Decoded before the envelope exists, since its number chooses between a tempo map and a plain
    // envelope as the inner object.
    foundation::Ref<LoopParameter> parameter;
    if (foundation::Ref<foundation::Object> object = coder.decodeObject("parameter"))
        parameter = foundation::KeyedUnarchiver::requireClass<LoopParameter>(object, "parameter");
    // The tempo envelope is the song's tempo map.
    loop::CEnvelopeRef inner = parameter && parameter->parameterID() == loop::CRow::kTempoParameter
        ? loop::CEnvelopeRef(new loop::CTempoMap())
        : loop::CEnvelopeRef(new loop::CEnvelope());
    foundation::Ref<Envelope> envelope = Envelope::wrap(inner);
    // Registered before the remaining contents are decoded, so that objects among them which refer
    // back to this envelope can find it.
    coder.registerDecoded(envelope.get());
    // Must come after the inner object is wrapped. It also restores the centre value from the
    // current preferences, not from the file.
    envelope->setParameter(parameter.get());
    loop::guarded([&] { envelope->initWithCoder(coder); });
    if (foundation::Ref<foundation::Object> color = coder.decodeObject("background color"))
        envelope->setBackgroundColor(dynamic_cast<foundation::Color*>(color.get()));
    envelope->setVisible(coder.decodeBool("visible"));
    // A missing label is read as an empty text, not as an error.
    envelope->setPrimaryLabel(coder.decodeString("primary label").value_or(""));
    envelope->setSecondaryLabel(coder.decodeString("secondary label").value_or(""));
    envelope->setMinimumValue(coder.decodeFiniteFloat("minimum value"));
    envelope->setMaximumValue(coder.decodeFiniteFloat("maximum value"));
    // Applies only when the parameter has no unit yet, so a unit it already carries wins. The low
    // byte of the stored number is an index into kUnits: 2 gives unit 13, and 258 also gives 13
    // because 258 & 0xFF is 2. With 0, or with 5 and above, the unit stays 0.
    if (parameter && parameter->unitType() == 0 && coder.containsValueForKey("value type")) {
        static constexpr std::uint32_t kUnits[] = { 0, 18, 13, 22, 10 };
        const std::uint8_t valueType = static_cast<std::uint8_t>(coder.decodeInt32("value type") & 0xFF);
        if (valueType >= 1 && valueType <= 4)
            parameter->setUnitType(kUnits[valueType]);
    }
    return envelope;
}
