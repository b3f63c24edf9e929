#pragma once
// One automation point: a value at a beat, with the shape of the segment that
// starts there.
#include <cstdint>

#include "Document/CSequencedObject.h"

namespace loop {

class CEnvelopePoint : public CSequencedObject {
public:
    CEnvelopePoint();
    CEnvelopePoint(double position, unsigned char curve, float value);
    CEnvelopePoint(const CEnvelopePoint& other);
    ~CEnvelopePoint() override;

    unsigned char getCurve() const { return m_curve; }
    void setCurve(unsigned char curve) { m_curve = curve; }
    float getValue() const { return m_value; }
    // Not clamped to the envelope's range.
    void setValue(float value) { m_value = value; }

protected:
    std::uint8_t m_curve;
    float m_value;
};

} // namespace loop
