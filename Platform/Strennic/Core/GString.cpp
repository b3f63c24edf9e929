/*
 * Turns text or numbers into the stored string; non-finite numbers become fixed words.
 */
#include "Strennic/Core/GString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void GString::Assign(double value, long precision, bool showSign)
{
    if (!std::isfinite(value)) {
        m_text = std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    char buffer[64];
    const int digits = static_cast<int>(std::clamp(precision, 0l, 12l));
    // Zero gets no sign: with precision 1, 2.5 gives "+2.5" and 0 gives "0.0".
    std::snprintf(buffer, sizeof buffer, showSign && value > 0 ? "+%.*f" : "%.*f", digits, value);
    m_text = buffer;
}
