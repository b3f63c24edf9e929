// The class-info dictionary: a unit's parameters and current preset name, as
// presets and stored documents keep them.
#include "AudioUnitBase/AUBase.h"
#include "AudioUnitBase/BigEndian.h"
#include "Foundation/PropertyList.h"

namespace {
constexpr const char* kVersionKey = "version";
constexpr const char* kTypeKey = "type";
constexpr const char* kSubtypeKey = "subtype";
constexpr const char* kManufacturerKey = "manufacturer";
constexpr const char* kDataKey = "data";
constexpr const char* kNameKey = "name";

// A missing key and a value that does not convert to SInt32 both count as a mismatch, so the
// caller needs no separate test for either.
bool numberEquals(const foundation::PropertyList& dictionary, const char* key, SInt32 expected)
{
    const foundation::PropertyList* value = dictionary.find(key);
    if (!value)
        return false;
    std::optional<SInt32> number = value->numberAs<SInt32>();
    return number && *number == expected;
}
} // namespace

OSStatus AUBase::SaveState(foundation::PropertyList& outData)
{
    ComponentDescription description;
    OSStatus status = GetComponentInfo(GetComponentInstance(), &description, nullptr, nullptr);
    if (status != noErr)
        return status;
    // Built in a local and moved into outData only at the end, so a failed component query leaves
    // the caller's object as it was.
    foundation::PropertyList state = foundation::PropertyList::dictionary();
    state.set(kVersionKey, SInt32(0));
    state.set(kTypeKey, SInt32(description.componentType));
    state.set(kSubtypeKey, SInt32(description.componentSubType));
    state.set(kManufacturerKey, SInt32(description.componentManufacturer));
    std::vector<UInt8> data;
    // The scope number doubles as the index into m_scopes, and RestoreState accepts the same upper
    // bound.
    for (AudioUnitScope scope = kAudioUnitScope_Global; scope <= kAudioUnitScope_Group; ++scope) {
        const AUScope& theScope = m_scopes[scope];
        for (UInt32 i = 0; i < theScope.GetNumberOfElements(); ++i) {
            const AUElement* element = theScope.GetElement(i);
            // Elements without parameters leave no record. If none has any, the data is empty,
            // which RestoreState accepts because its loop then does not run.
            if (element->GetNumberOfParameters() == 0)
                continue;
            // Each record opens with scope and element index, four bytes each. RestoreState
            // expects the element's own part to follow with a 32-bit count and eight bytes per
            // entry, so the order here must not change.
            AppendBigEndian32(data, scope);
            AppendBigEndian32(data, i);
            element->SaveState(data);
        }
    }
    state.set(kDataKey, foundation::PropertyList(std::move(data)));
    state.set(kNameKey, m_currentPresetName);
    outData = std::move(state);
    return noErr;
}

OSStatus AUBase::RestoreState(const foundation::PropertyList& state)
{
    if (!state.is(foundation::PropertyList::Type::Dictionary))
        return kAudioUnitErr_InvalidPropertyValue;
    ComponentDescription description;
    OSStatus status = GetComponentInfo(GetComponentInstance(), &description, nullptr, nullptr);
    if (status != noErr)
        return status;
    // The state must carry the identity of this very component. All four numbers are checked
    // before anything is restored.
    if (!numberEquals(state, kVersionKey, 0) || !numberEquals(state, kTypeKey, SInt32(description.componentType))
        || !numberEquals(state, kSubtypeKey, SInt32(description.componentSubType))
        || !numberEquals(state, kManufacturerKey, SInt32(description.componentManufacturer)))
        return kAudioUnitErr_InvalidPropertyValue;
    const foundation::PropertyList* dataValue = state.find(kDataKey);
    if (!dataValue || !dataValue->is(foundation::PropertyList::Type::Data))
        return kAudioUnitErr_InvalidPropertyValue;
    // A name of the wrong type is refused here, before any parameter changes.
    const foundation::PropertyList* name = state.find(kNameKey);
    if (name && !name->is(foundation::PropertyList::Type::String))
        return kAudioUnitErr_InvalidPropertyValue;

    const std::vector<UInt8>& data = dataValue->dataValue();
    const UInt8* bytes = data.data();
    std::size_t size = data.size();
    std::size_t position = 0;
    while (position < size) {
        // Every length is checked against what is left, so no count can reach past the end.
        std::size_t left = size - position;
        // Scope, element index and count take four bytes each, so twelve is the smallest possible
        // record.
        if (left < 12)
            return kAudioUnitErr_InvalidPropertyValue;
        UInt32 scope = ReadBigEndian32(bytes + position);
        UInt32 elementIndex = ReadBigEndian32(bytes + position + 4);
        UInt64 count = ReadBigEndian32(bytes + position + 8);
        // The division rounds down, so a partial entry does not count as room. With 28 bytes left,
        // (28 - 12) / 8 gives 2: a count of 2 passes and 3 is refused.
        if ((left - 12) / 8 < count)
            return kAudioUnitErr_InvalidPropertyValue;
        // This has to precede the m_scopes lookup, which uses the number as an index. An unknown
        // scope or element is thrown as an OSStatus, while malformed data is returned as one.
        if (scope > kAudioUnitScope_Group)
            throw OSStatus(kAudioUnitErr_InvalidScope);
        AUElement* element = m_scopes[scope].GetElement(elementIndex);
        if (!element)
            throw OSStatus(kAudioUnitErr_InvalidElement);
        // The element is handed the address of its count, at offset 8, and returns the address
        // where it stopped reading. Subtracting the start of the data turns that into the offset
        // of the next record.
        position = std::size_t(element->RestoreState(bytes + position + 8) - bytes);
    }
    // The name is optional, and a state without one restores as "Untitled". A negative preset
    // number marks a user preset rather than a factory one.
    StorePreset(-1, name ? name->stringValue().c_str() : "Untitled");
    return noErr;
}
