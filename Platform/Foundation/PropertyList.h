#pragma once
// A property-list value: a dictionary (string keys, kept ordered by key), an array, a string
// (UTF-8), data, an integer (any signed 64-bit value, and unsigned 64-bit values above
// INT64_MAX), a real, a boolean, a date or a UID (the object reference of keyed archives).
// Values are plain C++ values: copying copies deeply.
//
// Numbers are read with exact conversions only: an integer read as int32 must lie in its
// range, a real read as an integer must be whole, an integer read as a double must be exactly
// representable, a real read as a float must survive the narrowing. A boolean is not a number.
// The throwing accessors raise PropertyListError (WrongType, InexactConversion, MissingKey,
// IndexOutOfRange); numberAs<T>() answers nothing instead.
#include <chrono>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace foundation {

class PropertyList {
public:
    enum class Type { Dictionary, Array, String, Data, Integer, Real, Boolean, Date, Uid };
    using Entry = std::pair<std::string, PropertyList>;
    using Data = std::vector<std::uint8_t>;
    using Date = std::chrono::system_clock::time_point;

    template <class T> static constexpr bool isNumberType = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

    // An empty dictionary.
    PropertyList();
    PropertyList(bool value)
        : m_value(std::in_place_index<kBoolean>, value)
    {
    }
    template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>) PropertyList(T value)
        : m_value(std::in_place_index<kInteger>, makeInteger(value))
    {
    }
    template <std::floating_point T>
    PropertyList(T value)
        : m_value(std::in_place_index<kReal>, static_cast<double>(value))
    {
    }
    PropertyList(std::string value)
        : m_value(std::in_place_index<kString>, std::move(value))
    {
    }
    PropertyList(std::string_view value)
        : PropertyList(std::string(value))
    {
    }
    PropertyList(const char* value)
        : PropertyList(std::string(value))
    {
    }
    PropertyList(Data value)
        : m_value(std::in_place_index<kData>, std::move(value))
    {
    }
    PropertyList(Date value)
        : m_value(std::in_place_index<kDate>, value)
    {
    }

    static PropertyList dictionary() { return PropertyList(); }
    // A dictionary of the entries, in any order; of entries with the same key, the last one stands.
    // Many entries are made into a dictionary here at once: set() moves the entries after the key.
    static PropertyList dictionary(std::vector<Entry> entries);
    static PropertyList array(std::vector<PropertyList> elements = {});
    static PropertyList data(const void* bytes, std::size_t size);
    static PropertyList uid(std::uint64_t value);

    Type type() const noexcept { return static_cast<Type>(m_value.index()); }
    bool is(Type t) const noexcept { return type() == t; }
    bool isNumber() const noexcept { return is(Type::Integer) || is(Type::Real); }
    static const char* typeName(Type type) noexcept;

    // Numbers.
    template <class T>
    requires isNumberType<T> std::optional<T> numberAs()
    const noexcept
    {
        if (const auto* integer = std::get_if<kInteger>(&m_value))
            return convertInteger<T>(*integer);
        if (const auto* real = std::get_if<kReal>(&m_value))
            return convertReal<T>(*real);
        return std::nullopt;
    }
    template <class T>
    requires isNumberType<T> T numberValue()
    const
    {
        if (!isNumber())
            throwWrongType(Type::Integer);
        if (auto result = numberAs<T>())
            return *result;
        if constexpr (std::is_floating_point_v<T>)
            throwInexact(sizeof(T) == sizeof(float) ? "a 32-bit real" : "a 64-bit real");
        else
            throwInexact(std::is_signed_v<T> ? "a signed integer of its size" : "an unsigned integer of its size");
    }
    std::int32_t int32Value() const { return numberValue<std::int32_t>(); }
    std::int64_t int64Value() const { return numberValue<std::int64_t>(); }
    std::uint32_t uint32Value() const { return numberValue<std::uint32_t>(); }
    std::uint64_t uint64Value() const { return numberValue<std::uint64_t>(); }
    float floatValue() const { return numberValue<float>(); }
    double doubleValue() const { return numberValue<double>(); }

    // Scalars other than numbers.
    bool boolValue() const;
    const std::string& stringValue() const;
    const Data& dataValue() const;
    Date dateValue() const;
    std::uint64_t uidValue() const;

    // Dictionaries.
    const PropertyList* find(std::string_view key) const;
    PropertyList* find(std::string_view key);
    const PropertyList& valueForKey(std::string_view key) const;
    void set(std::string key, PropertyList value);
    bool remove(std::string_view key);
    const std::vector<Entry>& entries() const;

    // Arrays.
    const std::vector<PropertyList>& elements() const;
    std::vector<PropertyList>& elements();
    const PropertyList& elementAt(std::size_t index) const;
    void append(PropertyList value);

    // Entries of a dictionary or elements of an array.
    std::size_t count() const;

    bool operator==(const PropertyList& other) const;

private:
    struct Integer {
        std::uint64_t bits = 0;
        bool isUnsigned = false; // only for values above INT64_MAX
        bool operator==(const Integer&) const = default;
    };
    struct Uid {
        std::uint64_t value = 0;
        bool operator==(const Uid&) const = default;
    };
    enum : std::size_t { kDictionary, kArray, kString, kData, kInteger, kReal, kBoolean, kDate, kUid };

    template <std::integral T> static Integer makeInteger(T value) noexcept
    {
        if constexpr (std::is_signed_v<T>)
            return { static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), false };
        else
            return { static_cast<std::uint64_t>(value),
                static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(INT64_MAX) };
    }
    template <class T> static std::optional<T> convertInteger(Integer value) noexcept;
    template <class T> static std::optional<T> convertReal(double value) noexcept;

    [[noreturn]] void throwWrongType(Type wanted) const;
    [[noreturn]] void throwInexact(const char* wanted) const;
    template <std::size_t I> const auto& checked(Type wanted) const
    {
        if (m_value.index() != I)
            throwWrongType(wanted);
        return std::get<I>(m_value);
    }
    std::vector<Entry>::const_iterator lowerBound(std::string_view key) const;

    std::variant<std::vector<Entry>, std::vector<PropertyList>, std::string, Data, Integer, double, bool, Date, Uid>
        m_value;
};

template <class T> std::optional<T> PropertyList::convertInteger(Integer value) noexcept
{
    if constexpr (std::is_floating_point_v<T>) {
        if (value.isUnsigned) {
            T result = static_cast<T>(value.bits);
            if (result >= std::ldexp(T(1), 64) || static_cast<std::uint64_t>(result) != value.bits)
                return std::nullopt;
            return result;
        }
        auto signedValue = static_cast<std::int64_t>(value.bits);
        T result = static_cast<T>(signedValue);
        if (result < -std::ldexp(T(1), 63) || result >= std::ldexp(T(1), 63)
            || static_cast<std::int64_t>(result) != signedValue)
            return std::nullopt;
        return result;
    } else {
        if (value.isUnsigned) {
            if (!std::in_range<T>(value.bits))
                return std::nullopt;
            return static_cast<T>(value.bits);
        }
        auto signedValue = static_cast<std::int64_t>(value.bits);
        if (!std::in_range<T>(signedValue))
            return std::nullopt;
        return static_cast<T>(signedValue);
    }
}

template <class T> std::optional<T> PropertyList::convertReal(double value) noexcept
{
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, long double>) {
        return static_cast<T>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value) || std::isinf(value))
            return static_cast<T>(value);
        if (std::fabs(value) > static_cast<double>(std::numeric_limits<T>::max()))
            return std::nullopt;
        T result = static_cast<T>(value);
        if (static_cast<double>(result) != value)
            return std::nullopt;
        return result;
    } else {
        if (!std::isfinite(value) || std::trunc(value) != value)
            return std::nullopt;
        if (value < static_cast<double>(std::numeric_limits<T>::min())
            || value >= std::ldexp(1.0, std::numeric_limits<T>::digits))
            return std::nullopt;
        return static_cast<T>(value);
    }
}

} // namespace foundation
