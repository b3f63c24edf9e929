#pragma once
// One parameter of an audio unit as a view shows it: where it lives, its
// information, its name, the name of its unit and, for indexed parameters,
// the number of values and their texts.
#include "Audio/AudioUnitParameters.h"

#include <string>
#include <vector>

class AUVParameter : public AudioUnitParameter {
public:
    AUVParameter();
    AUVParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element);

    // The text of a parameter unit, or null for units shown without one.
    static const char* UnitName(UInt32 unit);

    const AudioUnitParameterInfo& ParamInfo() const { return m_info; }
    const std::string& GetName() const { return m_name; }
    // Null when the unit has no name.
    const char* GetUnitName() const { return m_hasUnitName ? m_unitName.c_str() : nullptr; }
    bool IsIndexedParam() const { return m_numIndexedParams > 0; }
    UInt32 GetNumIndexedParams() const { return m_numIndexedParams; }
    bool ValuesHaveStrings() const { return !m_valueStrings.empty(); }
    const std::vector<std::string>& GetValueStrings() const { return m_valueStrings; }

    AudioUnitParameterValue GetValue() const;
    // Sets the value through the listener, so that every other listener hears of it.
    OSStatus SetValue(AUParameterListenerRef listener, void* sender, AudioUnitParameterValue value) const;

private:
    AudioUnitParameterInfo m_info {};
    std::string m_name;
    std::string m_unitName;
    bool m_hasUnitName = false;
    UInt32 m_numIndexedParams = 0;
    std::vector<std::string> m_valueStrings;
};
