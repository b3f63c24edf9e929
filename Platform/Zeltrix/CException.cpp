/*
 * Turns printf-style arguments into strings and exception messages. The variadic functions and
 * constructors wrap their arguments in a va_list and pass them on to formatStringV, where the
 * formatting is done.
 */
#include "Zeltrix/CException.h"

#include <cstdio>
#include <vector>

namespace zeltrix {

std::string formatStringV(const char* format, va_list args)
{
    if (!format)
        return {};
    // vsnprintf uses up the list it is given, so the first pass works on a copy and args stays
    // usable for the second.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    // n leaves out the terminating null: 255 characters fit the 256-byte array, while 256 need the
    // second pass into 257 bytes.
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string formatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = formatStringV(format, args);
    va_end(args);
    return s;
}

CException::CException(std::int32_t type)
    : m_type(type)
{
}

CException::CException(std::int32_t type, const char* format, ...)
    : m_type(type)
{
    va_list args;
    va_start(args, format);
    m_message = formatStringV(format, args);
    va_end(args);
}

void CException::concatMessageV(const char* format, va_list args) { m_message += formatStringV(format, args); }

void CException::concatMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    concatMessageV(format, args);
    va_end(args);
}

// A throw copies the static type, so a subclass has to override this to keep its own type.
void CException::Throw() const { throw *this; }

CParamException::CParamException(const char* format, ...)
    : CException(kParam)
{
    va_list args;
    va_start(args, format);
    m_message = formatStringV(format, args);
    va_end(args);
}

CNullPointerException::CNullPointerException(const char* format, ...)
    : CException(kNullPointer)
{
    va_list args;
    va_start(args, format);
    m_message = formatStringV(format, args);
    va_end(args);
}

} // namespace zeltrix
