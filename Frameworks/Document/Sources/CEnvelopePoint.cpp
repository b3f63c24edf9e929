/*
 * Builds automation points as sequenced objects: the base takes the beat and a fixed 0.0, the
 * point adds curve and value.
 */
#include "Document/CEnvelopePoint.h"

namespace loop {

CEnvelopePoint::CEnvelopePoint()
    : m_curve(0)
    , m_value(0.0f)
{
}

CEnvelopePoint::CEnvelopePoint(double position, unsigned char curve, float value)
    : CSequencedObject(position, 0.0)
    , m_curve(curve)
    , m_value(value)
{
}

CEnvelopePoint::CEnvelopePoint(const CEnvelopePoint& other) = default;

CEnvelopePoint::~CEnvelopePoint() = default;

} // namespace loop
