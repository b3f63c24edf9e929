#pragma once
// One adjustable value of a row or an effect: ID, name, unit, value, range
// and automation state.
#include <cstdint>

#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Zeltrix/CString.h"

namespace loop {

class CParameter : public CObjectiveCWrappedObject {
public:
    // Audio-unit parameter units the model looks at.
    enum : std::uint32_t {
        kUnitGeneric = 0,
        kUnitIndexed = 1,
        kUnitBoolean = 2,
        kUnitSeconds = 4,
        kUnitRelativeSemiTones = 10,
        kUnitMIDINoteNumber = 11,
        kUnitDecibels = 13,
        kUnitPan = 18,
        kUnitBPM = 22,
        kUnitMilliseconds = 24,
    };

    CParameter();
    // Copies ID, unit, value, range and local effect and shares the name;
    // automation starts off and the copy has no owner.
    CParameter(const CParameter& other);
    ~CParameter() override;

    unsigned long getID() const { return m_ID; }
    void setID(unsigned long ID) { m_ID = static_cast<std::uint32_t>(ID); }
    CParameterList* getOwner() const { return m_owner; }
    void setOwner(const CParameterListRef& owner) { m_owner = owner.getPtr(); }
    const zeltrix::CStringRef& getName() const { return m_name; }
    void setName(const zeltrix::CStringRef& name) { m_name = name; }
    unsigned long getUnitType() const { return m_unitType; }
    void setUnitType(unsigned long unitType) { m_unitType = static_cast<std::uint32_t>(unitType); }
    float getValue() const { return m_value; }
    // Not clamped to the range.
    void setValue(float value) { m_value = value; }
    float getMinimumValue() const { return m_minimumValue; }
    void setMinimumValue(float value) { m_minimumValue = value; }
    float getMaximumValue() const { return m_maximumValue; }
    void setMaximumValue(float value) { m_maximumValue = value; }
    bool getAutomated() const { return m_automated; }
    // Also stores the value as the tempo-linked flag.
    void setAutomated(bool automated);
    // True for units measured in time or tempo (seconds, BPM, milliseconds),
    // whatever was stored.
    bool getTempoLinked() const;
    void setTempoLinked(bool linked) { m_tempoLinked = linked; }
    float getTempoAtLinkTime() const { return m_tempoAtLinkTime; }
    void setTempoAtLinkTime(float tempo) { m_tempoAtLinkTime = tempo; }
    // The local effect, else the owner list's effect.
    CEffect* getEffect() const;
    CEffect* getLocalEffect() const { return m_localEffect; }
    void setEffect(const CEffectRef& effect) { m_localEffect = effect.getPtr(); }

protected:
    std::uint32_t m_ID;
    zeltrix::CStringRef m_name;
    std::uint32_t m_unitType;
    float m_value;
    float m_minimumValue;
    float m_maximumValue;
    bool m_automated;
    bool m_tempoLinked;
    float m_tempoAtLinkTime;
    CParameterList* m_owner;
    CEffect* m_localEffect;
};

extern const CParameterRef kNullParameterRef;

} // namespace loop
