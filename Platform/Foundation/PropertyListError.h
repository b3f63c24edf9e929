#pragma once
// The error raised by property-list access, conversion, reading and writing. Callers that
// must tell a missing key from a wrong type or an inexact number (the audio-unit and mixer
// state readers answer different statuses) look at kind().
#include <string>

#include "Foundation/Exception.h"

namespace foundation {

class PropertyListError : public Exception {
public:
    enum class Kind {
        WrongType, // the value is not of the type asked for
        InexactConversion, // a number does not convert exactly to the type asked for
        MissingKey, // a dictionary has no value under the key
        IndexOutOfRange, // an array has no element at the index
        Malformed, // bytes that are not a property list we accept
        Unwritable, // a value that the chosen format cannot hold
        FileError, // the file system refused a read or a write
    };

    PropertyListError(Kind kind, std::string reason);

    Kind kind() const noexcept { return m_kind; }
    static const char* exceptionName(Kind kind) noexcept;

private:
    Kind m_kind;
};

} // namespace foundation
