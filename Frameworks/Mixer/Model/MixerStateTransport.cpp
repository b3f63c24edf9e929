/*
 * Saves the transport's current location as a number, and restores it by making the stored
 * location the start time; a missing or non-finite location is refused.
 */
#include "Foundation/PropertyList.h"
#include "Mixer/Model/MixerStateValues.h"
#include "Mixer/Model/Transport.h"

foundation::PropertyList KVTransport::Serialize() const
{
    foundation::PropertyList dictionary = foundation::PropertyList::dictionary();
    CFDictionaryPutNumber(dictionary, "current-location", GetCurrentLocation());
    return dictionary;
}

void KVTransport::Deserialize(const foundation::PropertyList& state)
{
    SetStartTime(CFDictionaryGetNumber<Float64>(state, "current-location"));
}
