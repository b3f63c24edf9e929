/*
 * Writes one parameter description, clearing the whole structure before setting its fields.
 */
#include "Mixer/Units/UnitParameterInfo.h"

#include <cstring>

void FillParameterInfo(AudioUnitParameterInfo& info, const char* name, UInt32 unit, AudioUnitParameterValue minValue,
    AudioUnitParameterValue maxValue, AudioUnitParameterValue defaultValue, UInt32 flags)
{
    std::memset(&info, 0, sizeof(info));
    // Longer names are cut; the last byte stays zero and ends the string.
    std::strncpy(info.name, name, sizeof(info.name) - 1);
    info.unit = unit;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    info.flags = flags;
}
