/*
 * Checks how a PropertyList value converts its numbers, reports misuse, keeps dictionary entries
 * and compares copies. Conversions run from one table: each row's value goes through convert,
 * which returns a long double or nothing, and the loop compares that with the row. Misuse goes
 * through kindOf, which runs a callable and reduces the PropertyListError it raises to its kind.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Foundation/PropertyList.h"
#include "Foundation/PropertyListError.h"

using foundation::PropertyList;
using foundation::PropertyListError;

namespace {

// Picks at run time the template argument convert passes to numberAs, so rows for six result types
// fit in one array.
enum class Target { Int32, UInt32, Int64, UInt64, Float, Double };

struct ConversionCase {
    const char* label;
    PropertyList value;
    Target target;
    bool exact;
    // Read only when exact is true; rows that expect a refusal leave it out and get 0.
    long double expected = 0;
};

// Answers the converted value widened to long double, or nothing when the conversion is refused.
std::optional<long double> convert(const PropertyList& value, Target target)
{
    // Tests whether a result is present, not whether it is nonzero: -0.0 converted to int32 gives
    // a present 0, which must not count as a refusal.
    auto widen = [](auto result) -> std::optional<long double> {
        if (!result)
            return std::nullopt;
        return static_cast<long double>(*result);
    };
    switch (target) {
    case Target::Int32:
        return widen(value.numberAs<std::int32_t>());
    case Target::UInt32:
        return widen(value.numberAs<std::uint32_t>());
    case Target::Int64:
        return widen(value.numberAs<std::int64_t>());
    case Target::UInt64:
        return widen(value.numberAs<std::uint64_t>());
    case Target::Float:
        return widen(value.numberAs<float>());
    case Target::Double:
        return widen(value.numberAs<double>());
    }
    // Reached only by a value outside the enumerators. A new Target without its own case would end
    // here and look like a refused conversion.
    return std::nullopt;
}

// Runs the action and returns the kind of the PropertyListError it raises. When nothing is raised
// it records a failure and returns Malformed, a kind none of the callers here expects, so the
// caller's comparison fails as well.
PropertyListError::Kind kindOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PropertyListError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no PropertyListError was raised";
    return PropertyListError::Kind::Malformed;
}

} // namespace

TEST(PropertyList, NumbersConvertOnlyWhenExact)
{
    // Powers of two are exact in a double, while INT64_MAX and UINT64_MAX are not and round up to
    // these values. A range check against the rounded limit would accept 2^63 as an int64, which
    // the table expects to be refused.
    const double two63 = std::ldexp(1.0, 63);
    const double two64 = std::ldexp(1.0, 64);
    // Rows pair each limit with its nearest neighbour beyond it. The additions widen to int64 or
    // uint64 first, since INT32_MAX + 1 would overflow an int. For the precision rows, 2^53 + 1
    // lies between two adjacent doubles and 16777217 between two adjacent floats, so both are
    // refused, while 0.1f widens to double without loss and the double 0.1 doesn't fit a float.
    const ConversionCase cases[] = {
        { "int32 max", INT32_MAX, Target::Int32, true, INT32_MAX },
        { "int32 max + 1", std::int64_t(INT32_MAX) + 1, Target::Int32, false },
        { "int32 min", INT32_MIN, Target::Int32, true, INT32_MIN },
        { "int32 min - 1", std::int64_t(INT32_MIN) - 1, Target::Int32, false },
        { "whole real to int32", 2.0, Target::Int32, true, 2 },
        { "fractional real to int32", 2.5, Target::Int32, false },
        { "negative zero to int32", -0.0, Target::Int32, true, 0 },
        { "NaN to int32", std::nan(""), Target::Int32, false },
        { "infinity to int64", HUGE_VAL, Target::Int64, false },
        { "real beyond int32", 1e10, Target::Int32, false },
        { "negative to uint32", -1, Target::UInt32, false },
        { "uint32 max", UINT32_MAX, Target::UInt32, true, UINT32_MAX },
        { "negative real to uint32", -1.0, Target::UInt32, false },
        { "int64 min", INT64_MIN, Target::Int64, true, INT64_MIN },
        { "unsigned above int64 max to int64", std::uint64_t(INT64_MAX) + 1, Target::Int64, false },
        { "real 2^63 to int64", two63, Target::Int64, false },
        { "real -2^63 to int64", -two63, Target::Int64, true, -two63 },
        { "uint64 max", UINT64_MAX, Target::UInt64, true, UINT64_MAX },
        { "negative to uint64", -1, Target::UInt64, false },
        { "real 2^63 to uint64", two63, Target::UInt64, true, two63 },
        { "real 2^64 to uint64", two64, Target::UInt64, false },
        { "2^53 to double", std::int64_t(1) << 53, Target::Double, true, std::ldexp(1.0, 53) },
        { "2^53 + 1 to double", (std::int64_t(1) << 53) + 1, Target::Double, false },
        { "uint64 max to double", UINT64_MAX, Target::Double, false },
        { "int64 min to double", INT64_MIN, Target::Double, true, -two63 },
        { "real32 to double", 0.1f, Target::Double, true, static_cast<double>(0.1f) },
        { "real32 to float", 0.1f, Target::Float, true, 0.1f },
        { "real64 0.1 to float", 0.1, Target::Float, false },
        { "2^24 + 1 to float", 16777217, Target::Float, false },
        { "2^24 to float", 16777216, Target::Float, true, 16777216 },
        { "real beyond float range", 1e39, Target::Float, false },
        { "infinity to float", HUGE_VAL, Target::Float, true, HUGE_VALL },
    };
    for (const auto& c : cases) {
        auto result = convert(c.value, c.target);
        EXPECT_EQ(result.has_value(), c.exact) << c.label;
        // Both conditions matter: an empty result can't be dereferenced, and a conversion that
        // wrongly succeeded has no meaningful expected value to compare with.
        if (result && c.exact) {
            EXPECT_EQ(*result, c.expected) << c.label;
        }
    }
}

TEST(PropertyList, ThrowingAccessorsNameTheFault)
{
    using Kind = PropertyListError::Kind;
    PropertyList dictionary;
    dictionary.set("flag", true);
    EXPECT_EQ(kindOf([&] { (void)dictionary.valueForKey("flag").int32Value(); }), Kind::WrongType)
        << "a boolean is not a number";
    // 2.5 is a number, so the fault lies in its value and not its type, unlike the boolean above.
    EXPECT_EQ(kindOf([&] { (void)PropertyList(2.5).int32Value(); }), Kind::InexactConversion);
    EXPECT_EQ(kindOf([&] { (void)PropertyList("text").boolValue(); }), Kind::WrongType);
    EXPECT_EQ(kindOf([&] { (void)PropertyList(1).stringValue(); }), Kind::WrongType);
    // valueForKey raises on an absent key, whereas find answers with a null pointer.
    EXPECT_EQ(kindOf([&] { (void)dictionary.valueForKey("missing"); }), Kind::MissingKey);
    EXPECT_EQ(kindOf([&] { (void)dictionary.elements(); }), Kind::WrongType);
    EXPECT_EQ(kindOf([&] { (void)PropertyList::array().elementAt(0); }), Kind::IndexOutOfRange);
    // Setting a key on a number is refused; the number doesn't turn into a dictionary.
    EXPECT_EQ(kindOf([&] { PropertyList(3).set("key", 1); }), Kind::WrongType);

    // kindOf drops the error object, so the message is checked with a separate catch. That the
    // call raises at all is already asserted above.
    try {
        (void)PropertyList(2.5).int32Value();
    } catch (const PropertyListError& error) {
        EXPECT_NE(error.reason().find("2.5"), std::string::npos) << error.reason();
    }
}

TEST(PropertyList, DictionaryKeepsKeysOrderedAndReplacesValues)
{
    PropertyList dictionary;
    dictionary.set("zeta", 1);
    dictionary.set("alpha", 2);
    dictionary.set("mid", 3);
    // Replaces a number with a string under an existing key, so the count stays 3.
    dictionary.set("alpha", "replaced");
    ASSERT_EQ(dictionary.count(), 3u);
    std::vector<std::string> keys;
    for (const auto& entry : dictionary.entries())
        keys.push_back(entry.first);
    // Sorted by key, not by insertion, which was zeta, alpha, mid.
    EXPECT_EQ(keys, (std::vector<std::string> { "alpha", "mid", "zeta" }));
    EXPECT_EQ(dictionary.valueForKey("alpha").stringValue(), "replaced");
    // The result tells whether the key was there, so removing it again gives false and raises
    // nothing.
    EXPECT_TRUE(dictionary.remove("mid"));
    EXPECT_FALSE(dictionary.remove("mid"));
    EXPECT_EQ(dictionary.find("mid"), nullptr);
    EXPECT_EQ(dictionary.count(), 2u);
}

TEST(PropertyList, DictionaryMadeFromEntriesIsTheOneSetWouldMake)
{
    // Entries in any order, a key given twice, unkeyed keys past "$9": as set() one by one.
    const std::vector<PropertyList::Entry> entries { { "zeta", 1 }, { "$10", 2 }, { "alpha", 3 }, { "$2", 4 },
        { "zeta", "last" }, { "$1", 5 }, { "alpha", 6 }, { "alpha", "final" } };
    // Eight entries collapse to five keys. The last value given wins: alpha goes 3, 6, "final" and
    // zeta ends as "last".
    PropertyList expected;
    for (const auto& [key, value] : entries)
        expected.set(key, value);
    EXPECT_EQ(PropertyList::dictionary(entries), expected);
    EXPECT_EQ(PropertyList::dictionary(entries).valueForKey("alpha").stringValue(), "final");
    EXPECT_EQ(PropertyList::dictionary({}), PropertyList());
}

TEST(PropertyList, CopiesAreIndependentAndCompareByValue)
{
    PropertyList original;
    original.set("list", PropertyList::array({ 1, 2.5, "three" }));
    PropertyList copy = original;
    EXPECT_EQ(copy, original);
    // find points into the copy itself, so append changes it in place: its list grows to four
    // elements while the original's keeps three.
    copy.find("list")->append(false);
    EXPECT_EQ(original.valueForKey("list").count(), 3u);
    EXPECT_NE(copy, original);
    EXPECT_NE(PropertyList(1), PropertyList(1.0)) << "an integer and a real are different values";
    EXPECT_EQ(PropertyList(std::uint64_t(5)), PropertyList(5)) << "an unsigned value within int64 is one integer";
}
