#pragma once
// The automation of one parameter: points of value over beats.
#include <cstdint>

#include "Document/CSequence.h"
#include "Zeltrix/CString.h"

namespace loop {

class CEnvelope : public CSequence {
public:
    CEnvelope();
    CEnvelope(float minimum, float maximum);
    ~CEnvelope() override;

    CParameter* getParameter() const { return m_parameter; }
    // Does not take a reference.
    void setParameter(const CParameterRef& parameter) { m_parameter = parameter.getPtr(); }
    // 9999 without a parameter.
    unsigned long getParameterID() const;
    // The parameter's effect; null for a row parameter or without a parameter.
    CEffect* getEffect() const;
    unsigned char getValueType() const { return m_valueType; }
    void setValueType(unsigned char valueType) { m_valueType = valueType; }
    const zeltrix::CString& getPrimaryLabel() const { return m_primaryLabel; }
    void setPrimaryLabel(const zeltrix::CString& label) { m_primaryLabel = label; }
    const zeltrix::CString& getSecondaryLabel() const { return m_secondaryLabel; }
    void setSecondaryLabel(const zeltrix::CString& label) { m_secondaryLabel = label; }
    float getMinimumValue() const { return m_minimumValue; }
    void setMinimumValue(float value) { m_minimumValue = value; }
    float getMaximumValue() const { return m_maximumValue; }
    void setMaximumValue(float value) { m_maximumValue = value; }

protected:
    CParameter* m_parameter;
    std::uint8_t m_valueType;
    zeltrix::CString m_primaryLabel;
    zeltrix::CString m_secondaryLabel;
    float m_minimumValue;
    float m_maximumValue;
};

extern const CEnvelopeRef kNullEnvelopeRef;

} // namespace loop
