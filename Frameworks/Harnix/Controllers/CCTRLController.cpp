/*
 * Keeps a parameter as an integer fader position and derives its value and text from that on
 * demand. Setting a value goes through MapValueToFaderPos into SetFaderPosition, which clamps,
 * moves a linked partner, stores and then notifies the owner. Text goes from MakeValueString to
 * AdjustValueString, which trims it using a one-time scan of the fader. Subclasses replace the
 * mapping methods, and the shared code here calls them virtually.
 */
#include "Harnix/Controllers/CCTRLController.h"

#include "Harnix/PlugIn/CPROCPlugIn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {
// Texts and positions are main-thread work; one generator per thread keeps them independent.
float UniformUnit()
{
    thread_local std::mt19937 generator { std::random_device {}() };
    return std::uniform_real_distribution<float>(0.0f, 1.0f)(generator);
}
} // namespace

CCTRLController::CCTRLController(const char* name, const char* shortName, const char* unit, long range,
    CPROCPlugIn* owner, bool plusSign, const char* format, long last)
    : CNamedObject(name)
    , m_lRange(static_cast<std::int32_t>(range))
    , m_pOwner(owner)
    , m_bPlusSign(plusSign)
    , m_format(format ? format : "%f")
    , m_shortName(shortName ? shortName : "")
    , m_unit(unit ? unit : "")
{
    // The sign of last selects the rounding style: 3 means three significant digits at any size,
    // while -3 means three digits with the scaling of large values capped at 10^3.
    if (last >= 0) {
        m_lDigits = static_cast<std::int32_t>(last);
        m_lRoundCap = 0;
    } else {
        m_lDigits = m_lRoundCap = static_cast<std::int32_t>(-last);
    }
    // A format such as "#4.2" is not a printf format: the characters at 1 and 3 give four digits
    // in total and at most two decimals. Other formats go to snprintf with one double.
    if (m_format.size() >= 4 && m_format[0] == '#') {
        m_lTextDigits = m_format[1] - '0';
        m_lMaxDecimals = m_format[3] - '0';
    }
}

// The negated comparison also catches NaN and sends it to the lower limit, so the cast below
// receives a number that fits a 32-bit long.
long CCTRLController::NearestPosition(float x)
{
    // Positions are 32-bit; anything further out is clamped by the caller's range.
    if (!(x > -2.0e9f))
        return -2000000000;
    if (x > 2.0e9f)
        return 2000000000;
    return static_cast<long>(x + 0.5f);
}

long CCTRLController::SettlePosition(float value, long nearest)
{
    // Wider than any run of positions that a controller's rounding gives one value.
    constexpr long kReach = 24;
    // Results outside the fader go back untouched, as there is no position to compare them with.
    if (m_lRange <= 0 || nearest < 0 || nearest > m_lRange)
        return nearest;
    float exact = 0.0f;
    MapFaderPosToExactValue(nearest, exact);
    if (exact == value)
        return nearest;
    const long from = std::max(0l, nearest - kReach);
    const long to = std::min(static_cast<long>(m_lRange), nearest + kReach);
    long exactMatch = -1;
    long shownMatch = -1;
    float shownDistance = 0.0f;
    // An exact match further out still beats a closer position that merely shows the value, so the
    // scan runs through the whole window before deciding.
    for (long p = from; p <= to; ++p) {
        MapFaderPosToExactValue(p, exact);
        if (exact == value) {
            if (exactMatch < 0 || std::labs(p - nearest) < std::labs(exactMatch - nearest))
                exactMatch = p;
            continue;
        }
        float shown = 0.0f;
        MapFaderPosToValue(p, shown);
        const float distance = std::fabs(exact - value);
        // From 0 to 1 in 3 steps with two digits, position 1 is exactly 0.3333 but shows 0.33.
        // Asking for that shown value finds no exact match and settles on 1 here.
        if (shown == value
            && (shownMatch < 0 || distance < shownDistance
                || (distance == shownDistance && std::labs(p - nearest) < std::labs(shownMatch - nearest)))) {
            shownMatch = p;
            shownDistance = distance;
        }
    }
    if (exactMatch >= 0)
        return exactMatch;
    // A value that no position in the window has or shows keeps the plain nearest position.
    return shownMatch >= 0 ? shownMatch : nearest;
}

long CCTRLController::GetStoredValue(float& value)
{
    const long position = GetFaderPosition();
    MapFaderPosToValue(position, value);
    long back = -1;
    // The rounded value is good enough if it leads back here; otherwise the exact value is
    // returned, which SettlePosition can tell apart from its neighbours.
    if (MapValueToFaderPos(value, back) && back == position)
        return 1;
    return MapFaderPosToExactValue(position, value);
}

float CCTRLController::ClampBetween(float v, float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    return v < lo ? lo : (v > hi ? hi : v);
}

long CCTRLController::FinishValueText(float value, char* buffer, int length)
{
    // MakeValueString writes up to kTextSize characters, so it gets a local buffer and the
    // caller's shorter one is filled afterwards.
    char text[kTextSize];
    MakeValueString(text, value);
    AdjustValueString(text, buffer, length);
    return 1;
}

long CCTRLController::EmptyText(char* buffer, int length)
{
    CopyText("", buffer, length);
    return 0;
}

long CCTRLController::CopyText(const char* text, char* buffer, int length)
{
    if (!buffer || length < 1)
        return 0;
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(length - 1))
        n = static_cast<std::size_t>(length - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 1;
}

long CCTRLController::GetValue(float& value) { return MapFaderPosToValue(GetFaderPosition(), value); }

long CCTRLController::GetValue(long& value)
{
    float v = 0.0f;
    GetValue(v);
    value = static_cast<long>(v + 0.5f);
    return 1;
}

long CCTRLController::SetValue(float value, long mode)
{
    if (!std::isfinite(value))
        return 0;
    long position = 0;
    if (!MapValueToFaderPos(value, position))
        return 0;
    // The value itself is not kept, just its position, so a later GetValue may return a slightly
    // different number.
    SetFaderPosition(position, mode);
    return 1;
}

long CCTRLController::SetValue(long value, long mode) { return SetValue(static_cast<float>(value), mode); }

long CCTRLController::SetPresetValue(float value, long mode)
{
    if (!std::isfinite(value))
        return 0;
    // The preset is stored before the mode is looked at: silent mode changes the preset and leaves
    // the fader where it is.
    m_fPresetValue = value;
    if (mode == kModeSilent)
        return 1;
    return SetValue(value, mode);
}

long CCTRLController::GetPresetValue(float& value)
{
    value = m_fPresetValue;
    return 1;
}

long CCTRLController::ResetToPreset(long mode) { return SetValue(m_fPresetValue, mode); }

long CCTRLController::GetFaderPosition()
{
    // The stored position starts at -1, meaning not set yet, and reads as 0. SetFaderPosition
    // compares with the raw -1, so a first move to 0 still counts as a change.
    const long p = m_lFaderPos.load();
    return p < 0 ? 0 : p;
}

void CCTRLController::SetFaderPosition(long position, long mode)
{
    long p = 0;
    if (position > 0) {
        p = position;
        // The upper limit applies to a positive range; without one, a positive position is kept as
        // given.
        if (m_lRange > 0 && p > m_lRange)
            p = m_lRange;
    }
    // Link mode 0 pulls the partner up when it lies below the new position, other modes pull it
    // down when it lies above: in mode 0, moving to 40 takes a partner at 30 to 40. The partner
    // moves before this position is stored, so two controllers linked to each other need opposite
    // modes, or they would keep calling each other.
    if (m_pPartner) {
        const long q = m_pPartner->StoredPosition();
        if ((m_lLinkMode == 0 && q < position) || (m_lLinkMode != 0 && q > position))
            m_pPartner->SetFaderPosition(position, mode);
    }
    const long stored = m_lFaderPos.load();
    if (stored != p)
        SetDirty(true);
    // An unchanged position ends here unless kModeAlways asks for the notifications anyway.
    if (stored == p && mode != kModeAlways)
        return;
    // Stored before the owner is called, so an owner that reads the position back during a
    // callback gets the new one.
    m_lFaderPos.store(static_cast<std::int32_t>(p));
    if (mode == kModeSilent || !m_pOwner)
        return;
    // Controllers that require muting call SetMute first and hand their index to
    // RememberControlChange instead of calling ControlChange directly.
    if (m_lMuteRequired)
        m_pOwner->SetMute();
    m_pOwner->ControllerChanged();
    // Index -1 means no index was assigned: the owner still hears ControllerChanged, but nothing
    // that needs an index.
    if (m_lIndex != -1) {
        m_pOwner->AutomationCallback(m_lIndex, 1);
        if (!m_lMuteRequired)
            m_pOwner->ControlChange(m_lIndex);
        else
            m_pOwner->RememberControlChange(m_lIndex);
    }
}

long CCTRLController::MapFaderPosToValue(long position, float& value)
{
    value = static_cast<float>(position);
    return 1;
}

long CCTRLController::MapValueToFaderPos(float value, long& position)
{
    // The limit keeps the cast within 32 bits; the cast then drops the fraction, so 7.9 becomes 7.
    if (!std::isfinite(value) || std::fabs(value) > 2.0e9f)
        return 0;
    position = static_cast<long>(value);
    return 1;
}

long CCTRLController::MapStringToFaderPos(const char* text, long& position)
{
    if (!text)
        return 0;
    // atof gives 0 for text that does not start with a number, so such text is treated as the
    // value 0, not refused.
    return MapValueToFaderPos(static_cast<float>(std::atof(text)), position);
}

long CCTRLController::GetShortName(char* buffer, int length) { return CopyText(m_shortName.c_str(), buffer, length); }

long CCTRLController::SetValueString(const char* text, long mode)
{
    long position = 0;
    if (!MapStringToFaderPos(text, position))
        return 0;
    SetFaderPosition(position, mode);
    return 1;
}

long CCTRLController::GetValueString(char* buffer, int length, long) { return EmptyText(buffer, length); }

float CCTRLController::RoundValue(float value)
{
    // Zero would keep the multiplying loop below running forever, and infinity the dividing one.
    // Zero digits means no rounding.
    if (m_lDigits == 0 || value == 0.0f || !std::isfinite(value))
        return value;
    const float lo = std::pow(10.0f, static_cast<float>(m_lDigits - 1));
    const float hi = std::pow(10.0f, static_cast<float>(m_lDigits));
    float v = value;
    float scale = 1.0f;
    // With two digits and a cap of 2, 123456 stops at 1234.56 with scale 100 and becomes 123500,
    // keeping more than two digits. Without the cap it would become 120000.
    if (m_lRoundCap > 0) {
        const float cap = std::pow(10.0f, static_cast<float>(m_lRoundCap));
        while (std::fabs(v) >= hi && scale < cap) {
            v /= 10.0f;
            scale *= 10.0f;
        }
    } else {
        while (std::fabs(v) >= hi) {
            v /= 10.0f;
            scale *= 10.0f;
        }
    }
    // Small values are scaled up until they have the wanted digits before the point: with three
    // digits, 0.04567 becomes 456.7, rounds to 457 and returns as 0.0457.
    while (std::fabs(v) < lo) {
        v *= 10.0f;
        scale /= 10.0f;
    }
    return std::floor(v + 0.5f) * scale;
}

void CCTRLController::MakeValueString(char* buffer, float value)
{
    if (m_lSpecial && value == m_fSpecialValue) {
        CopyText(m_szSpecialText, buffer, kTextSize);
        // Tells the next GetUnitString to leave the unit out, since the special text replaces the
        // number.
        m_lUnitSuppressed = 1;
        return;
    }
    if (m_lTextDigits == 0) {
        std::snprintf(buffer, kTextSize, m_format.c_str(), static_cast<double>(value));
        return;
    }
    const float magnitude = std::fabs(value);
    int digits = 1;
    // Counts the digits before the point: 123.4 has three, so "#4.2" leaves one decimal. The limit
    // of 40 ends the loop for an infinite value, where scale could never exceed the magnitude.
    if (magnitude > 1.0f) {
        digits = 0;
        for (float scale = 1.0f; scale <= magnitude && digits < 40; scale *= 10.0f)
            ++digits;
    }
    if (digits >= m_lTextDigits) {
        std::snprintf(buffer, kTextSize, "%.0f", static_cast<double>(value));
    } else {
        const int decimals = std::min(m_lTextDigits - digits, m_lMaxDecimals);
        std::snprintf(buffer, kTextSize, "%.*f", decimals, static_cast<double>(value));
    }
}

void CCTRLController::AdjustValueString(const char* text, char* out, int length)
{
    // Runs once, on the first text, and visits all positions through the virtual mapping. The
    // range and mapping must be final by then, because later changes would not update the decimals
    // or the plus sign.
    if (!m_lAnalysed) {
        int decimals = 0;
        bool anyNegative = false;
        for (long p = 0; p <= m_lRange; ++p) {
            float v = 0.0f;
            MapFaderPosToValue(p, v);
            char printed[kTextSize];
            std::snprintf(printed, sizeof printed, "%f", static_cast<double>(v));
            bool afterPoint = false;
            int fraction = 0;
            int valueDecimals = 0;
            for (int i = 0; i < 20 && printed[i]; ++i) {
                const char c = printed[i];
                if (c == '-')
                    anyNegative = true;
                else if (c == '.')
                    afterPoint = true;
                else if (afterPoint) {
                    // Looks at three decimals and remembers the last non-zero one, so 0.250000
                    // needs two and 3.000000 none.
                    if (++fraction > 3)
                        break;
                    if (c >= '1' && c <= '9')
                        valueDecimals = fraction;
                }
            }
            decimals = std::max(decimals, valueDecimals);
        }
        m_lDecimals = std::min(decimals, 3);
        // A plus sign is useful just where the fader also has negative values.
        if (!anyNegative)
            m_bPlusSign = false;
        m_lAnalysed = 1;
    }
    if (!out)
        return;
    if (length < 2) {
        if (length == 1)
            out[0] = '\0';
        return;
    }
    int written = 0;
    const int limit = length - 1;
    // Texts starting with a minus or a 0 get no plus sign.
    if (m_bPlusSign && text[0] != '-' && text[0] != '0' && written < limit)
        out[written++] = '+';
    const char* point = std::strchr(text, '.');
    for (const char* s = text; *s && written < limit; ++s) {
        if (point && s == point) {
            if (m_lDecimals == 0)
                break;
            out[written++] = '.';
            continue;
        }
        if (point && s > point) {
            // Extra decimals are cut, not rounded: with one decimal, "1.500" becomes "1.5". Text
            // after the decimals is dropped as well.
            if (s - point > m_lDecimals)
                break;
            if (*s < '0' || *s > '9')
                break;
        }
        out[written++] = *s;
    }
    out[written] = '\0';
}

long CCTRLController::GetUnitString(char* buffer, int length)
{
    if (!buffer || length < 1)
        return 0;
    // The flag lasts for one call, so ask for the unit right after the value text it belongs to.
    if (m_lUnitSuppressed) {
        m_lUnitSuppressed = 0;
        return CopyText("", buffer, length);
    }
    return CopyText(m_unit.c_str(), buffer, length);
}

long CCTRLController::SetSpecialString(const char* text, float value)
{
    std::snprintf(m_szSpecialText, sizeof m_szSpecialText, "%s", text ? text : "");
    m_lSpecial = 1;
    m_fSpecialValue = value;
    return 1;
}

void CCTRLController::SetDirty(bool dirty)
{
    // The count stays between 0 and 5, so repeated changes cannot build up an unlimited number of
    // clean calls.
    if (dirty)
        m_lDirtyCount = std::min(m_lDirtyCount + 1, 5);
    else
        m_lDirtyCount = std::max(m_lDirtyCount - 1, 0);
    if (m_lDirtyCount >= 1 && m_pOwner)
        m_pOwner->MarkControlsDirty();
}

void CCTRLController::Randomize()
{
    // The factor just below 1 and the floor round down: range 100 with a draw of 0.5 gives 49.
    // Mode 1 notifies the owner if the position changed.
    SetFaderPosition(static_cast<long>(std::floor(static_cast<float>(m_lRange) * UniformUnit() * 0.999999f)), 1);
}

void CCTRLController::Deviate(long percent, long mode)
{
    // The percentage is the full width of the spread: range 200 and 10 percent give a move between
    // -10 and 10.
    float d = static_cast<float>(m_lRange) * static_cast<float>(percent) / 100.0f * (UniformUnit() - 0.5f);
    const long position = GetFaderPosition();
    // At either end the move is turned inward, since clamping would otherwise swallow half of the
    // draws.
    if (position == 0)
        d = std::fabs(d);
    else if (position == m_lRange)
        d = -std::fabs(d);
    const long step = static_cast<long>(std::round(d));
    SetFaderPosition(std::max(0l, position + step), mode);
}
