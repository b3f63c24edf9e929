/*
 * Copies a preset's values into the object, so the caller's array need not outlive the call; a
 * variadic count of zero or less gives none.
 */
#include "Harnix/PlugIn/CFXPreset.h"

#include <cstdarg>

CFXPreset::CFXPreset(const char*, const char*, long count, ...)
{
    if (count <= 0)
        return;
    m_values.reserve(static_cast<std::size_t>(count));
    va_list args;
    va_start(args, count);
    for (long i = 0; i < count; ++i)
        m_values.push_back(static_cast<float>(va_arg(args, double)));
    va_end(args);
}

CFXPreset::CFXPreset(const char*, const char*, std::span<const float> values)
    : m_values(values.begin(), values.end())
{
}
