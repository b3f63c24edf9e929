/*
 * Keeps a position inside a range whose ends may move. Construction and the setters clamp, so
 * minimum <= position <= maximum holds throughout. Parsing only proposes a position; SetPosition
 * applies it.
 */
#include "Strennic/Core/GValue.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <new>

// Swapped limits are put in order. The position is clamped, but the default is stored as given.
GValue::GValue(const char* name, const char* unit, long type, long minimum, long maximum, long def)
    : m_name(name ? name : "")
    , m_unit(unit ? unit : "")
    , m_lType(type)
    , m_lMin(std::min(minimum, maximum))
    , m_lMax(std::max(minimum, maximum))
    , m_lDefault(def)
    , m_lPosition(std::clamp(def, std::min(minimum, maximum), std::max(minimum, maximum)))
{
}

GValue* GValue::Create(const char* name, const char* unit, long type, long minimum, long maximum, long def)
{
    // The new object has count 0 until a GRP retains it.
    return new (std::nothrow) GValue(name, unit, type, minimum, maximum, def);
}

void GValue::SetMinPos(long position)
{
    m_lMin = position;
    // A minimum above the maximum pushes it along: 50 on 0 … 40 gives 50 … 50.
    m_lMax = std::max(m_lMax, m_lMin);
    m_lPosition = std::clamp(m_lPosition, m_lMin, m_lMax);
}

void GValue::SetMaxPos(long position)
{
    m_lMax = position;
    m_lMin = std::min(m_lMin, m_lMax);
    m_lPosition = std::clamp(m_lPosition, m_lMin, m_lMax);
}

bool GValue::SetPosition(long position)
{
    position = std::clamp(position, m_lMin, m_lMax);
    if (position == m_lPosition)
        return false;
    m_lPosition = position;
    return true;
}

bool GValue::ParseText(const char* text, long& position) const
{
    if (!text)
        return false;
    if (m_textToPosition)
        return m_textToPosition(text, position);
    // Without a parser the text is a position.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Rejects text without a leading number; the bound keeps the result within a 32-bit long.
    // Trailing text is ignored, so "12.5 x" gives 13.
    if (end == text || errno != 0 || !std::isfinite(v) || std::fabs(v) > 2.0e9)
        return false;
    position = static_cast<long>(std::lround(v));
    return true;
}
