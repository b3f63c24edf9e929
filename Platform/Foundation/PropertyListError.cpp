/*
 * Turns an error's kind into the exception name its base class is built with, and keeps the kind
 * for callers to branch on.
 */
#include "Foundation/PropertyListError.h"

namespace foundation {

// The name is needed before m_kind is set, so exceptionName is static and takes the kind as its
// argument.
PropertyListError::PropertyListError(Kind kind, std::string reason)
    : Exception(exceptionName(kind), std::move(reason))
    , m_kind(kind)
{
}

const char* PropertyListError::exceptionName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::WrongType:
        return "PropertyListWrongTypeException";
    case Kind::InexactConversion:
        return "PropertyListInexactConversionException";
    case Kind::MissingKey:
        return "PropertyListMissingKeyException";
    case Kind::IndexOutOfRange:
        return kRangeException;
    case Kind::Malformed:
        return "PropertyListReadCorruptException";
    case Kind::Unwritable:
        return "PropertyListWriteInvalidException";
    case Kind::FileError:
        return "PropertyListFileException";
    }
    // Reached only by a value cast to Kind that matches no enumerator.
    return kGenericException;
}

} // namespace foundation
