/*
 * Passes the text, which must not be null, to std::runtime_error.
 */
#include "Strennic/Core/GSystemException.h"

GSystemException::GSystemException(long code, const char* text)
    : std::runtime_error(text)
    , m_lCode(code)
{
}
