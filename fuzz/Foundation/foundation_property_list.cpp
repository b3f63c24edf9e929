// Feeds arbitrary bytes to the property-list reader. Whatever it accepts must write back in
// binary form and read again to the same value, and must write as XML or be refused cleanly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Foundation/PropertyListError.h"
#include "Foundation/PropertyListSerialization.h"

using foundation::PropertyList;
using foundation::PropertyListError;
using foundation::PropertyListSerialization;
using Format = PropertyListSerialization::Format;

namespace {

// Value equality in which a NaN equals a NaN.
bool same(const PropertyList& a, const PropertyList& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case PropertyList::Type::Real: {
        double x = a.doubleValue();
        double y = b.doubleValue();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case PropertyList::Type::Array: {
        const auto& left = a.elements();
        const auto& right = b.elements();
        if (left.size() != right.size())
            return false;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (!same(left[i], right[i]))
                return false;
        }
        return true;
    }
    case PropertyList::Type::Dictionary: {
        const auto& left = a.entries();
        const auto& right = b.entries();
        if (left.size() != right.size())
            return false;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (left[i].first != right[i].first || !same(left[i].second, right[i].second))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

void checkWritesBack(const PropertyList& value, Format format)
{
    try {
        PropertyList again = PropertyListSerialization::read(PropertyListSerialization::write(value, format));
        if (format == Format::Binary && !same(again, value))
            std::abort();
    } catch (const PropertyListError& error) {
        if (error.kind() != PropertyListError::Kind::Unwritable)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PropertyList value;
    try {
        value = PropertyListSerialization::read(data, size);
    } catch (const PropertyListError&) {
        return 0;
    }
    checkWritesBack(value, Format::Binary);
    checkWritesBack(value, Format::XML);
    return 0;
}
