/*
 * Implements a property-list value held in a variant, from building and reading to changing and
 * comparing it. A dictionary is a vector of entries in rising key order without duplicates:
 * dictionary() establishes that order, set() and remove() keep it, and the binary search behind
 * find() depends on it. Typed readers go through checked, while throwWrongType and throwInexact
 * word the conversion errors.
 */
#include "Foundation/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Foundation/PropertyListError.h"

namespace foundation {

// A new value is an empty dictionary; the factories below start from it and emplace the type they
// need.
PropertyList::PropertyList()
    : m_value(std::in_place_index<kDictionary>)
{
}

PropertyList PropertyList::dictionary(std::vector<Entry> entries)
{
    // Entries already in order (what a writer of ours made) are taken as they are.
    const bool ordered = std::adjacent_find(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Equal neighbours count as out of order too: keys a, b, c are taken whole, while a, b, b
        // goes on to the merging below.
        return !(a.first < b.first);
    }) == entries.end();
    if (ordered) {
        PropertyList result;
        result.m_value.emplace<kDictionary>(std::move(entries));
        return result;
    }
    const auto byKey = [](const Entry& a, const Entry& b) { return a.first < b.first; };
    // A record of a few keys (an archive holds many) is sorted in place, without the buffer of a merge sort.
    constexpr std::size_t kFewEntries = 16;
    if (entries.size() <= kFewEntries) {
        // An empty list counts as ordered above, so begin() + 1 exists here. The strict comparison
        // stops the shifting at an equal key, which keeps duplicates in the order given, as the
        // merging below needs.
        for (auto next = entries.begin() + 1; next < entries.end(); ++next) {
            Entry moving = std::move(*next);
            auto hole = next;
            for (; hole != entries.begin() && byKey(moving, *std::prev(hole)); --hole)
                *hole = std::move(*std::prev(hole));
            *hole = std::move(moving);
        }
    } else {
        // Must be a stable sort: if equal keys changed places, the wrong one would be last and its
        // value would stand.
        std::stable_sort(entries.begin(), entries.end(), byKey);
    }
    // Of a run of equal keys, the last one set stands, as set() would leave it.
    auto kept = entries.begin();
    // kept is the end of the merged part. From a=1, b=2, b=3, c=4, the second b overwrites the
    // first one's value with 3 and c moves down a slot, leaving a=1, b=3, c=4.
    for (auto next = entries.begin(); next != entries.end(); ++next) {
        if (kept != entries.begin() && std::prev(kept)->first == next->first) {
            std::prev(kept)->second = std::move(next->second);
        } else {
            // Until the first duplicate both iterators are the same, and moving an entry onto
            // itself could lose its contents.
            if (kept != next)
                *kept = std::move(*next);
            ++kept;
        }
    }
    entries.erase(kept, entries.end());
    PropertyList result;
    result.m_value.emplace<kDictionary>(std::move(entries));
    return result;
}

PropertyList PropertyList::array(std::vector<PropertyList> elements)
{
    PropertyList result;
    result.m_value.emplace<kArray>(std::move(elements));
    return result;
}

PropertyList PropertyList::data(const void* bytes, std::size_t size)
{
    const auto* begin = static_cast<const std::uint8_t*>(bytes);
    return PropertyList(Data(begin, begin + size));
}

const char* PropertyList::typeName(Type type) noexcept
{
    // There is no default case, so a compiler that warns about switches can point out a Type added
    // without a name.
    switch (type) {
    case Type::Dictionary:
        return "dictionary";
    case Type::Array:
        return "array";
    case Type::String:
        return "string";
    case Type::Data:
        return "data";
    case Type::Integer:
        return "integer";
    case Type::Real:
        return "real";
    case Type::Boolean:
        return "boolean";
    case Type::Date:
        return "date";
    case Type::Uid:
        return "UID";
    }
    return "unknown";
}

void PropertyList::throwWrongType(Type wanted) const
{
    std::string reason = "property-list value is a ";
    reason += typeName(type());
    // Both number types share one wording: asking a string for an integer gives "property-list
    // value is a string, not a number".
    reason += wanted == Type::Integer || wanted == Type::Real ? ", not a number"
                                                              : std::string(", not a ") + typeName(wanted);
    throw PropertyListError(PropertyListError::Kind::WrongType, reason);
}

// To be called on an integer or a real only; for another type std::get throws
// std::bad_variant_access in place of this error.
void PropertyList::throwInexact(const char* wanted) const
{
    std::string value;
    // The flag decides how the 64 bits are read: all ones print as 18446744073709551615 when
    // unsigned and as -1 when not.
    if (const auto* integer = std::get_if<kInteger>(&m_value))
        value = integer->isUnsigned ? std::to_string(integer->bits)
                                    : std::to_string(static_cast<std::int64_t>(integer->bits));
    else
        value = std::to_string(std::get<kReal>(m_value));
    throw PropertyListError(
        PropertyListError::Kind::InexactConversion, "the number " + value + " does not convert exactly to " + wanted);
}

bool PropertyList::boolValue() const { return checked<kBoolean>(Type::Boolean); }
const std::string& PropertyList::stringValue() const { return checked<kString>(Type::String); }
const PropertyList::Data& PropertyList::dataValue() const { return checked<kData>(Type::Data); }
PropertyList::Date PropertyList::dateValue() const { return checked<kDate>(Type::Date); }
std::uint64_t PropertyList::uidValue() const { return checked<kUid>(Type::Uid).value; }

PropertyList PropertyList::uid(std::uint64_t value)
{
    PropertyList result;
    result.m_value.emplace<kUid>(Uid { value });
    return result;
}

// Gives the first entry whose key is not less than the one sought, or the end. Among keys a and c,
// a search for b gives c, so callers must still compare the key.
std::vector<PropertyList::Entry>::const_iterator PropertyList::lowerBound(std::string_view key) const
{
    const auto& entries = checked<kDictionary>(Type::Dictionary);
    return std::lower_bound(
        entries.begin(), entries.end(), key, [](const Entry& entry, std::string_view k) { return entry.first < k; });
}

const PropertyList* PropertyList::find(std::string_view key) const
{
    auto found = lowerBound(key);
    if (found == std::get<kDictionary>(m_value).end() || found->first != key)
        return nullptr;
    return &found->second;
}

PropertyList* PropertyList::find(std::string_view key)
{
    // Casting const away is allowed because this overload is called on a non-const object.
    return const_cast<PropertyList*>(std::as_const(*this).find(key));
}

const PropertyList& PropertyList::valueForKey(std::string_view key) const
{
    if (const auto* value = find(key))
        return *value;
    throw PropertyListError(
        PropertyListError::Kind::MissingKey, "the dictionary has no value for the key \"" + std::string(key) + "\"");
}

void PropertyList::set(std::string key, PropertyList value)
{
    // Called for the type check alone; std::get then gives the entries for writing.
    checked<kDictionary>(Type::Dictionary);
    auto& entries = std::get<kDictionary>(m_value);
    // A key after the last one, as keys set in order come, goes to the end without a search.
    if (entries.empty() || entries.back().first < key) {
        entries.emplace_back(std::move(key), std::move(value));
        return;
    }
    auto position = lowerBound(key);
    // lowerBound gives a const iterator, through which no value can be assigned, so its position
    // is turned into an index.
    auto index = position - entries.cbegin();
    if (position != entries.cend() && position->first == key)
        entries[index].second = std::move(value);
    else
        entries.emplace(entries.begin() + index, std::move(key), std::move(value));
}

bool PropertyList::remove(std::string_view key)
{
    // Comes before std::get because lowerBound also checks that this is a dictionary.
    auto position = lowerBound(key);
    auto& entries = std::get<kDictionary>(m_value);
    if (position == entries.cend() || position->first != key)
        return false;
    entries.erase(position);
    return true;
}

const std::vector<PropertyList::Entry>& PropertyList::entries() const { return checked<kDictionary>(Type::Dictionary); }

const std::vector<PropertyList>& PropertyList::elements() const { return checked<kArray>(Type::Array); }

std::vector<PropertyList>& PropertyList::elements()
{
    checked<kArray>(Type::Array);
    return std::get<kArray>(m_value);
}

const PropertyList& PropertyList::elementAt(std::size_t index) const
{
    const auto& elements = checked<kArray>(Type::Array);
    if (index >= elements.size())
        throw PropertyListError(PropertyListError::Kind::IndexOutOfRange,
            "index " + std::to_string(index) + " is beyond the array's " + std::to_string(elements.size())
                + " elements");
    return elements[index];
}

// Goes through the non-const elements(), so the array check comes before the push.
void PropertyList::append(PropertyList value) { elements().push_back(std::move(value)); }

std::size_t PropertyList::count() const
{
    // Dictionaries count their entries and arrays their elements; every other type is left to the
    // array check.
    if (const auto* entries = std::get_if<kDictionary>(&m_value))
        return entries->size();
    return checked<kArray>(Type::Array).size();
}

// Variants of different types are unequal, so an integer 1 differs from a real 1.0. As entries are
// kept sorted, the order in which keys were set makes no difference.
bool PropertyList::operator==(const PropertyList& other) const { return m_value == other.m_value; }

} // namespace foundation
