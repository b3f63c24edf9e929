#pragma once
// Typed access to the values of a mixer state list, shared by its readers and writers.
// Every refusal is a KVError from "Model/ModelUtilities": a missing key -1701 "value != NULL",
// a value of another type -1703 "CFGetTypeID(value) == F()", a number that does not convert
// exactly to the wanted type -1703 "result", data of another size -1702.
//
// Reals read from a state list must be finite: a rate, a location or a level of NaN or infinity
// would spread through every render, so it is refused like an inexact number.
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "Audio/Components.h"
#include "Audio/CoreAudioTypes.h"
#include "Foundation/PropertyList.h"
#include "Mixer/Model/Error.h"

// The kinds of value a state list holds; every number is one kind, whatever it was stored as.
enum class KVStateValueType { Dictionary, Array, Number, Boolean, Data };

// The value under key, which must be there and of the given kind.
const foundation::PropertyList& CFDictionaryGet(
    const foundation::PropertyList& dictionary, std::string_view key, KVStateValueType type);
// The value under key when it is there and of the given kind, else none: for keys that are
// read only when present, and ignored when of another kind.
const foundation::PropertyList* CFDictionaryFind(
    const foundation::PropertyList& dictionary, std::string_view key, KVStateValueType type);
// The element at index, which must be of the given kind.
const foundation::PropertyList& CFArrayGet(
    const foundation::PropertyList& array, std::size_t index, KVStateValueType type);

// A number converted exactly to T (SInt32, UInt32 or Float64).
template <class T> T CFNumberGet(const foundation::PropertyList& number);
template <class T> T CFDictionaryGetNumber(const foundation::PropertyList& dictionary, std::string_view key)
{
    return CFNumberGet<T>(CFDictionaryGet(dictionary, key, KVStateValueType::Number));
}
template <class T> T CFArrayGetNumber(const foundation::PropertyList& array, std::size_t index)
{
    return CFNumberGet<T>(CFArrayGet(array, index, KVStateValueType::Number));
}
// A stored sample rate: 0.0 (not known) or a rate audio is kept at, 8 kHz to 384 kHz; others are
// refused with -50 before a converter is built for a ratio no audio has.
Float64 CFDictionaryGetSampleRate(const foundation::PropertyList& dictionary, std::string_view key);
// A stored count or channel number: an integer that is not negative, else -1703 "result".
UInt32 CFDictionaryGetCount(const foundation::PropertyList& dictionary, std::string_view key);
bool CFDictionaryGetBoolean(const foundation::PropertyList& dictionary, std::string_view key);
// A real narrowed to a 32-bit float the way a stored level or parameter value is applied;
// a value beyond the float range is refused with -1703 "result".
Float32 KVStateRealToFloat(Float64 value);

template <class T> void CFDictionaryPutNumber(foundation::PropertyList& dictionary, std::string key, T value)
{
    dictionary.set(std::move(key), foundation::PropertyList(value));
}
template <class T> void CFArrayPutNumber(foundation::PropertyList& array, T value)
{
    array.append(foundation::PropertyList(value));
}

// A fixed-size structure of bytes stored as data, and read back from data of exactly its size.
template <class T> void CFDictionaryPutAs(foundation::PropertyList& dictionary, std::string key, const T& value)
{
    dictionary.set(std::move(key), foundation::PropertyList::data(&value, sizeof(T)));
}
void KVStateCheckDataSize(const foundation::PropertyList& data, std::size_t size);
template <class T> T CFDataGetAs(const foundation::PropertyList& data)
{
    KVStateCheckDataSize(data, sizeof(T));
    T value;
    std::memcpy(&value, data.dataValue().data(), sizeof(T));
    return value;
}

// A component description as stored: five 32-bit big-endian words.
using KVStoredComponentDescription = std::array<UInt8, 20>;
KVStoredComponentDescription KVStoreComponentDescription(const ComponentDescription& description);
ComponentDescription KVLoadComponentDescription(const KVStoredComponentDescription& stored);
