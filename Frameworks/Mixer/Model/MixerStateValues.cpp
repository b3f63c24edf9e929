/*
 * Checks and converts the values of a state list on their way in, and packs component descriptions
 * into bytes on their way out. Lookups that require a value go through Checked, which tests
 * presence and kind; numbers then pass CFNumberGet, and the narrower readers add range checks on
 * its result. A failed check raises a KVError, so callers can use what they get back without
 * testing it again.
 */
#include "Mixer/Model/MixerStateValues.h"

#include <cmath>
#include <limits>

#include "Mixer/Model/RequireText.h"

namespace {

const char* const kMixerStateValuesSource = "Model/ModelUtilities";

constexpr OSStatus kValueMissing = kKVStateValueMissing;
constexpr OSStatus kValueWrongSize = kKVStateValueWrongSize;
constexpr OSStatus kValueWrongType = kKVStateValueWrongType;

bool IsOfType(const foundation::PropertyList& value, KVStateValueType type)
{
    using Type = foundation::PropertyList::Type;
    switch (type) {
    case KVStateValueType::Dictionary:
        return value.is(Type::Dictionary);
    case KVStateValueType::Array:
        return value.is(Type::Array);
    case KVStateValueType::Number:
        return value.isNumber();
    case KVStateValueType::Boolean:
        return value.is(Type::Boolean);
    case KVStateValueType::Data:
        return value.is(Type::Data);
    }
    // Reached only for a value outside the enumeration, which then matches nothing.
    return false;
}

// Presence is tested before kind, both to report the right error and because the second test
// dereferences the pointer. The reference returned points into the caller's list and lives no
// longer than it.
const foundation::PropertyList& Checked(const foundation::PropertyList* value, KVStateValueType type)
{
    KVRequireText(value != NULL, kValueMissing, "value != NULL", kMixerStateValuesSource);
    KVRequireText(IsOfType(*value, type), kValueWrongType, "CFGetTypeID(value) == F()", kMixerStateValuesSource);
    return *value;
}

} // namespace

const foundation::PropertyList& CFDictionaryGet(
    const foundation::PropertyList& dictionary, std::string_view key, KVStateValueType type)
{
    return Checked(dictionary.find(key), type);
}

const foundation::PropertyList* CFDictionaryFind(
    const foundation::PropertyList& dictionary, std::string_view key, KVStateValueType type)
{
    const foundation::PropertyList* value = dictionary.find(key);
    return value && IsOfType(*value, type) ? value : nullptr;
}

const foundation::PropertyList& CFArrayGet(
    const foundation::PropertyList& array, std::size_t index, KVStateValueType type)
{
    // An index past the end becomes a null pointer, so it is reported as a missing value instead
    // of reading outside the array.
    return Checked(index < array.count() ? &array.elementAt(index) : nullptr, type);
}

template <class T> T CFNumberGet(const foundation::PropertyList& number)
{
    const std::optional<T> value = number.numberAs<T>();
    bool result = value.has_value();
    // Integers have no NaN or infinity, so the finite test is compiled for floating-point types
    // only.
    if constexpr (std::is_floating_point_v<T>)
        result = result && std::isfinite(*value);
    KVRequire(result, kValueWrongType, kMixerStateValuesSource);
    return *value;
}

// The template's body is in this source file, so each type used elsewhere needs an instantiation
// here; another type would compile from the header but fail to link.
template SInt32 CFNumberGet<SInt32>(const foundation::PropertyList&);
template UInt32 CFNumberGet<UInt32>(const foundation::PropertyList&);
template Float64 CFNumberGet<Float64>(const foundation::PropertyList&);

Float64 CFDictionaryGetSampleRate(const foundation::PropertyList& dictionary, std::string_view key)
{
    const Float64 samplerate = CFDictionaryGetNumber<Float64>(dictionary, key);
    KVRequire(samplerate == 0.0 || (samplerate >= 8000.0 && samplerate <= 384000.0), paramErr, kMixerStateValuesSource);
    return samplerate;
}

UInt32 CFDictionaryGetCount(const foundation::PropertyList& dictionary, std::string_view key)
{
    // Reading as SInt32 also caps the count: 2147483647 is accepted, while 3000000000 does not fit
    // and is refused by CFNumberGet.
    const SInt32 value = CFDictionaryGetNumber<SInt32>(dictionary, key);
    const bool result = value >= 0;
    KVRequire(result, kValueWrongType, kMixerStateValuesSource);
    return UInt32(value);
}

bool CFDictionaryGetBoolean(const foundation::PropertyList& dictionary, std::string_view key)
{
    return CFDictionaryGet(dictionary, key, KVStateValueType::Boolean).boolValue();
}

Float32 KVStateRealToFloat(Float64 value)
{
    // The range is tested before the cast, because converting a double beyond the float range is
    // undefined. 1e39 is refused, NaN fails the comparison too, and 0.1 passes and is rounded to a
    // nearby float.
    const bool result = std::fabs(value) <= static_cast<Float64>(std::numeric_limits<Float32>::max());
    KVRequire(result, kValueWrongType, kMixerStateValuesSource);
    return static_cast<Float32>(value);
}

void KVStateCheckDataSize(const foundation::PropertyList& data, std::size_t size)
{
    // Empty data is refused here as the wrong type, before the size comparison could report it as
    // the wrong size.
    const UInt8* ptr = data.dataValue().empty() ? nullptr : data.dataValue().data();
    KVRequire(ptr != NULL, kValueWrongType, kMixerStateValuesSource);
    KVRequireText(data.dataValue().size() == size, kValueWrongSize, "CFDataGetLength(data) == sizeof(T)",
        kMixerStateValuesSource);
}

KVStoredComponentDescription KVStoreComponentDescription(const ComponentDescription& description)
{
    const UInt32 words[5] = { description.componentType, description.componentSubType,
        description.componentManufacturer, description.componentFlags, description.componentFlagsMask };
    KVStoredComponentDescription stored {};
    // Shifts of 24, 16, 8 and 0 put the high byte first whatever the machine's byte order: the
    // word 0x01020304 is stored as 01 02 03 04.
    for (std::size_t w = 0; w < 5; ++w)
        for (std::size_t b = 0; b < 4; ++b)
            stored[w * 4 + b] = UInt8(words[w] >> (24 - 8 * b));
    return stored;
}

ComponentDescription KVLoadComponentDescription(const KVStoredComponentDescription& stored)
{
    UInt32 words[5] = {};
    // The reverse of the packing above: each step moves the word up a byte and adds the next, so
    // 01 02 03 04 grows through 0x01, 0x0102 and 0x010203 to 0x01020304.
    for (std::size_t w = 0; w < 5; ++w)
        for (std::size_t b = 0; b < 4; ++b)
            words[w] = (words[w] << 8) | stored[w * 4 + b];
    return { words[0], words[1], words[2], words[3], words[4] };
}
