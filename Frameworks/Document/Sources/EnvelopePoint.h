#pragma once
// Interface object of one automation point: a value at a beat and the curve
// to the next point.
#include <cstdint>
#include <string>

#include "Document/CEnvelopePoint.h"
#include "Document/SequencedObject.h"
#include "Document/ValueFormatter.h"
#include "Foundation/Coding.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class EnvelopePoint : public SequencedObject {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    enum : std::uint8_t { kCurveLinear = 0, kCurveSlow = 1, kCurveFast = 2, kCurveSudden = 3 };

    static foundation::Ref<EnvelopePoint> create();
    static foundation::Ref<EnvelopePoint> create(double position, std::uint8_t curve, float value);
    static foundation::Ref<EnvelopePoint> wrap(const loop::CEnvelopePointRef& point);

    loop::CEnvelopePointRef envelopePointRef() const;

    // The copy keeps the lock flag and has no owner.
    foundation::Ref<SequencedObject> copy() const override;
    std::string description() const override;
    // The formatter's text for the value, or the value with two decimals.
    std::string toolTip(const ValueFormatter* formatter) const;
    // "lin", "slow", "fast", "sudden", or "invalid" for an unknown code.
    static const char* curveName(std::uint8_t curve);

    float value() const;
    void setValue(float value);
    std::uint8_t curve() const;
    void setCurve(std::uint8_t curve);
    bool locked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }

protected:
    explicit EnvelopePoint(const loop::CSequencedObjectRef& ref);

private:
    loop::CEnvelopePoint& point() const;

    bool m_locked = false;
};
