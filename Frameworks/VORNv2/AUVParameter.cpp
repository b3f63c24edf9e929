/*
 * Describes one audio-unit parameter for display. The constructor asks the unit for the
 * parameter's information once and derives the name, the unit text, the number of values and their
 * texts from it; these then stay as they were read. GetValue and SetValue, by contrast, make a
 * fresh call each time.
 */
#include "VORNv2/AUVParameter.h"

#include "Audio/AudioUnitCalls.h"

#include <memory>

AUVParameter::AUVParameter()
    : AudioUnitParameter {}
{
}

AUVParameter::AUVParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element)
    : AudioUnitParameter { unit, id, scope, element }
{
    // This property takes the parameter's ID in the place of the element. If the call fails, the
    // information is zeroed again, so no half-filled record is used below.
    UInt32 size = sizeof m_info;
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, scope, id, &m_info, &size) != noErr)
        m_info = AudioUnitParameterInfo {};
    m_name = (m_info.flags & kAudioUnitParameterFlag_HasName) && m_info.nameString ? m_info.nameString : m_info.name;

    // The whole values from the minimum to the maximum; none for a range that holds none.
    const float span = m_info.maxValue + 1.0f - m_info.minValue;
    // A range from 0 to 10 has a span of 11 and so 11 values. The bounds also keep the cast
    // defined: a reversed, NaN or huge range fails the comparison and counts as 0 values.
    const UInt32 range = span >= 1.0f && span < 1.0e7f ? static_cast<UInt32>(span) : 0;
    switch (m_info.unit) {
    case kAudioUnitParameterUnit_Indexed: {
        std::vector<std::string>* strings = nullptr;
        size = sizeof strings;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings, scope, id, &strings, &size) == noErr
            && strings) {
            // The unit hands over a list on the heap that now belongs to the caller; the
            // unique_ptr deletes it once its texts have been moved out.
            std::unique_ptr<std::vector<std::string>> owned(strings);
            m_valueStrings = std::move(*owned);
            m_numIndexedParams = static_cast<UInt32>(m_valueStrings.size());
        } else {
            m_numIndexedParams = range;
        }
        break;
    }
    case kAudioUnitParameterUnit_MIDINoteNumber:
    case kAudioUnitParameterUnit_MIDIController:
        m_numIndexedParams = range;
        m_unitName = "MIDI";
        m_hasUnitName = true;
        break;
    default:
        if (const char* name = UnitName(m_info.unit)) {
            m_unitName = name;
            m_hasUnitName = true;
        }
        break;
    }
}

const char* AUVParameter::UnitName(UInt32 unit)
{
    switch (unit) {
    case kAudioUnitParameterUnit_Boolean:
        return "T/F";
    case kAudioUnitParameterUnit_Percent:
    case kAudioUnitParameterUnit_EqualPowerCrossfade:
        return "%";
    case kAudioUnitParameterUnit_Seconds:
        return "Secs";
    case kAudioUnitParameterUnit_SampleFrames:
        return "Samps";
    case kAudioUnitParameterUnit_Phase:
    case kAudioUnitParameterUnit_Degrees:
        return "Degr.";
    case kAudioUnitParameterUnit_Hertz:
        return "Hz";
    case kAudioUnitParameterUnit_Cents:
    case kAudioUnitParameterUnit_AbsoluteCents:
        return "Cents";
    case kAudioUnitParameterUnit_RelativeSemiTones:
        return "S-T";
    case kAudioUnitParameterUnit_MIDINoteNumber:
    case kAudioUnitParameterUnit_MIDIController:
        return "MIDI";
    case kAudioUnitParameterUnit_Decibels:
        return "dB";
    case kAudioUnitParameterUnit_LinearGain:
    case kAudioUnitParameterUnit_MixerFaderCurve1:
        return "Gain";
    case kAudioUnitParameterUnit_Pan:
        return "L/R";
    case kAudioUnitParameterUnit_Meters:
        return "Mtrs";
    default:
        return nullptr;
    }
}

AudioUnitParameterValue AUVParameter::GetValue() const
{
    // This 0 is the answer if the call fails without storing a value.
    AudioUnitParameterValue value = 0.0f;
    AudioUnitGetParameter(mAudioUnit, mParameterID, mScope, mElement, &value);
    return value;
}

OSStatus AUVParameter::SetValue(AUParameterListenerRef listener, void* sender, AudioUnitParameterValue value) const
{
    // The final 0 is the offset in frames into the buffer, so the change is not delayed within it.
    return AUParameterSet(listener, sender, this, value, 0);
}
