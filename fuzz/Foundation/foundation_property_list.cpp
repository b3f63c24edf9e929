// Feeds arbitrary bytes to the property-list reader, which must accept or refuse them cleanly, and never
// expand a list beyond what its size allows. Whatever it accepts must write back in binary form and read
// again to the same value, and must write as XML or be refused cleanly; what either writer writes reads
// back, and written again gives the same bytes: the stored forms are stable.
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
        const auto written = PropertyListSerialization::write(value, format);
        PropertyList again = PropertyListSerialization::read(written);
        if (format == Format::Binary && !same(again, value))
            std::abort();
        if (PropertyListSerialization::write(again, format) != written)
            std::abort();
    } catch (const PropertyListError& error) {
        if (error.kind() != PropertyListError::Kind::Unwritable)
            std::abort();
    }
}

// The values and the bytes of text and data a list read from that many bytes holds.
void countValues(const PropertyList& value, std::size_t& values, std::size_t& bytes)
{
    ++values;
    switch (value.type()) {
    case PropertyList::Type::Dictionary:
        for (const auto& [key, element] : value.entries()) {
            ++values;
            bytes += key.size();
            countValues(element, values, bytes);
        }
        break;
    case PropertyList::Type::Array:
        for (const auto& element : value.elements())
            countValues(element, values, bytes);
        break;
    case PropertyList::Type::String:
        bytes += value.stringValue().size();
        break;
    case PropertyList::Type::Data:
        bytes += value.dataValue().size();
        break;
    default:
        break;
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
    // No list expands beyond a value for each of its bytes, nor beyond the text its size allows (UTF-16
    // text takes up to half as many bytes again as UTF-8).
    std::size_t values = 0;
    std::size_t bytes = 0;
    countValues(value, values, bytes);
    if (values > size + 1 || bytes > 3 * PropertyListSerialization::maximumExpandedBytes(size) / 2)
        std::abort();
    checkWritesBack(value, Format::Binary);
    checkWritesBack(value, Format::XML);
    return 0;
}
