/*
 * Composes the message text and keeps the bare name for GetName.
 */
#include "Strennic/Core/GResException.h"

GResException::GResException(const std::string& name)
    : std::runtime_error("resource missing: " + name)
    , m_name(name)
{
}
