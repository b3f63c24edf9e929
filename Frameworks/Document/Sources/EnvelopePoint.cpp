/*
 * Presents an inner loop::CEnvelopePoint to the interface side. Value and curve are read from and
 * written to the inner point, while the lock flag exists only here and must be copied and archived
 * separately. The factories either reuse the interface object already attached to an inner point
 * or make a new one around it. Descriptions add the time in seconds when the point can reach a
 * model through its owner.
 */
#include "Document/EnvelopePoint.h"

#include "Document/CLoopModel.h"
#include "Document/CSequence.h"
#include "Document/InterfaceBoundary.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"

using foundation::Ref;

// Does not check the class of the inner object. create(), wrap() and copy() each pass a
// CEnvelopePoint, and point() relies on that for its static_cast.
EnvelopePoint::EnvelopePoint(const loop::CSequencedObjectRef& ref)
    : SequencedObject(ref)
{
}

Ref<EnvelopePoint> EnvelopePoint::create() { return Ref<EnvelopePoint>(new EnvelopePoint(new loop::CEnvelopePoint())); }

Ref<EnvelopePoint> EnvelopePoint::create(double position, std::uint8_t curve, float value)
{
    Ref<EnvelopePoint> point = create();
    point->setPosition(position);
    point->setCurve(curve);
    point->setValue(value);
    return point;
}

Ref<EnvelopePoint> EnvelopePoint::wrap(const loop::CEnvelopePointRef& point)
{
    // Reusing the attached object keeps its lock flag, which a second interface object would not
    // know.
    if (EnvelopePoint* existing = loop::interfaceOf<EnvelopePoint>(point.getPtr()))
        return Ref<EnvelopePoint>(existing);
    return Ref<EnvelopePoint>(new EnvelopePoint(loop::CSequencedObjectRef(point.getPtr())));
}

loop::CEnvelopePoint& EnvelopePoint::point() const { return static_cast<loop::CEnvelopePoint&>(*m_data); }

loop::CEnvelopePointRef EnvelopePoint::envelopePointRef() const { return loop::CEnvelopePointRef(&point()); }

Ref<SequencedObject> EnvelopePoint::copy() const
{
    // Copying the inner point does not bring the lock flag along, so it is set by hand below.
    Ref<EnvelopePoint> copy(new EnvelopePoint(new loop::CEnvelopePoint(point())));
    FOUNDATION_REQUIRE(copy);
    copy->m_locked = m_locked;
    return copy;
}

const char* EnvelopePoint::curveName(std::uint8_t curve)
{
    // The codes are the kCurve constants: 3 gives "sudden", 4 and above give "invalid".
    switch (curve) {
    case kCurveLinear:
        return "lin";
    case kCurveSlow:
        return "slow";
    case kCurveFast:
        return "fast";
    case kCurveSudden:
        return "sudden";
    default:
        return "invalid";
    }
}

std::string EnvelopePoint::description() const
{
    const std::string address = loop::objectAddressText(this);
    const std::string ownerAddress = loop::objectAddressText(owner());
    // The model is reached through the owning sequence. A point without an owner, or whose owner
    // has no model, has no tempo to convert with, so its text leaves out the seconds.
    loop::CSequence* ownerSequence = m_data->getOwner();
    loop::CLoopModel* model = ownerSequence ? ownerSequence->getModel() : nullptr;
    if (model) {
        // The conversion goes through guarded() because it calls into the inner classes, which may
        // throw.
        const double seconds = loop::guarded([&] { return model->beatsToSeconds(position()); });
        return zeltrix::formatString("%s pos=%f, sec=%f val=%.2f, curve=%s, sel=%d, owner=%s", address.c_str(),
            position(), seconds, value(), curveName(curve()), selected() ? 1 : 0, ownerAddress.c_str());
    }
    return zeltrix::formatString("%s pos=%f, val=%.2f, curve=%s, sel=%d, owner=%s", address.c_str(), position(),
        value(), curveName(curve()), selected() ? 1 : 0, ownerAddress.c_str());
}

std::string EnvelopePoint::toolTip(const ValueFormatter* formatter) const
{
    // A null formatter is allowed and selects the plain two-decimal text.
    return formatter ? formatter->valueToString(value()) : zeltrix::formatString("%.2f", value());
}

float EnvelopePoint::value() const { return point().getValue(); }

void EnvelopePoint::setValue(float value) { point().setValue(value); }

std::uint8_t EnvelopePoint::curve() const { return point().getCurve(); }

void EnvelopePoint::setCurve(std::uint8_t curve) { point().setCurve(curve); }

std::vector<std::string> EnvelopePoint::archiveClassNames() const
{
    return { "EnvelopePoint", "SequencedObject", "NSObject" };
}

// The base class writes its own part first, and decodeWithCoder reads it back in the same order
// through initWithCoder.
void EnvelopePoint::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    SequencedObject::encodeWithCoder(coder);
    coder.encodeFloat("value", value());
    coder.encodeInt32("curve", curve());
    coder.encodeBool("locked", locked());
}

foundation::Ref<foundation::Object> EnvelopePoint::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    foundation::Ref<EnvelopePoint> point = EnvelopePoint::wrap(loop::CEnvelopePointRef(new loop::CEnvelopePoint()));
    // Registered as soon as it exists, so references to this point met while decoding lead to the
    // same object.
    coder.registerDecoded(point.get());
    point->initWithCoder(coder);
    point->setValue(coder.decodeFiniteFloat("value"));
    // Only the low byte of the stored number is used, as a curve is eight bits wide: 259 becomes
    // 3, the sudden curve.
    point->setCurve(static_cast<std::uint8_t>(coder.decodeInt32("curve") & 0xFF));
    point->setLocked(coder.decodeBool("locked"));
    return point;
}
