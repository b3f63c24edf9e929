/*
 * Runs a fader over a table in which the position is the index of an entry. The constructor sizes
 * the table and the SetSelectionName overloads fill it afterwards; until then an entry has no name
 * and the value -1. Lookups by value compare floats exactly. The enabled flags leave those lookups
 * alone and steer SetFaderPosition, which steps past disabled entries.
 */
#include "Harnix/Controllers/CCTRLMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Positions count from 0, so 5 entries give a range of 4. A negative count makes an empty table.
CCTRLMenu::CCTRLMenu(
    const char* name, const char* shortName, const char* unit, long entries, CPROCPlugIn* owner, long flags)
    : CCTRLController(name, shortName, unit, entries - 1, owner, false, "%f", 0)
    , m_entries(static_cast<std::size_t>(std::max(entries, 0l)))
{
    m_fPresetValue = 0.0f;
    m_ulFlags |= static_cast<std::uint32_t>(flags) | kFlagMenu;
    m_lType = 6;
}

long CCTRLMenu::MapFaderPosToValue(long position, float& value)
{
    if (m_entries.empty()) {
        value = -1.0f;
        return 1;
    }
    const long entry = position < 0 ? 0 : std::min(position, static_cast<long>(m_lRange));
    value = m_entries[static_cast<std::size_t>(entry)].value;
    return 1;
}

// With duplicate values the lowest index wins; without a match the result is 0 and position stays
// as it was.
long CCTRLMenu::MapValueToFaderPos(float value, long& position)
{
    if (!std::isfinite(value))
        return 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].value == value) {
            position = static_cast<long>(i);
            return 1;
        }
    return 0;
}

// A negative position reads entry 0, yet the placeholder prints the number as passed.
long CCTRLMenu::GetValueString(char* buffer, int length, long position)
{
    if (position > m_lRange || !ValidEntry(std::max(position, 0l)))
        return EmptyText(buffer, length);
    const Entry& entry = m_entries[static_cast<std::size_t>(std::max(position, 0l))];
    if (entry.hasName)
        return CopyText(entry.name.c_str(), buffer, length);
    char text[kTextSize];
    std::snprintf(text, sizeof text, "(noname %li)", position);
    return CopyText(text, buffer, length);
}

const char* CCTRLMenu::GetShortValueString(long position)
{
    if (!ValidEntry(position))
        return nullptr;
    const Entry& entry = m_entries[static_cast<std::size_t>(position)];
    return entry.hasShortName ? entry.shortName.c_str() : nullptr;
}

// A null name also resets the value to -1; a named entry 3 gets the value 3.
void CCTRLMenu::SetSelectionName(int entry, const char* name, const char* shortName)
{
    if (!ValidEntry(entry))
        return;
    Entry& e = m_entries[static_cast<std::size_t>(entry)];
    e.hasName = name != nullptr;
    e.name = name ? name : "";
    e.hasShortName = shortName != nullptr;
    e.shortName = shortName ? shortName : "";
    e.value = name ? static_cast<float>(entry) : -1.0f;
}

// Leaves the short name from an earlier call in place.
void CCTRLMenu::SetSelectionName(int entry, const char* name, float value)
{
    if (!ValidEntry(entry))
        return;
    Entry& e = m_entries[static_cast<std::size_t>(entry)];
    e.hasName = name != nullptr;
    e.name = name ? name : "";
    e.value = value;
}

void CCTRLMenu::SetSelectionName(int entry, const char* name, const char* shortName, float value)
{
    if (!ValidEntry(entry))
        return;
    SetSelectionName(entry, name, value);
    Entry& e = m_entries[static_cast<std::size_t>(entry)];
    e.hasShortName = shortName != nullptr;
    e.shortName = shortName ? shortName : "";
}

// Changes the first matching entry only, and does not move a fader already standing on it.
long CCTRLMenu::EnableValue(float value, bool enabled)
{
    for (Entry& e : m_entries)
        if (e.value == value) {
            e.enabled = enabled;
            SetDirty(true);
            return 1;
        }
    return 0;
}

long CCTRLMenu::GetEntryEnabled(long entry)
{
    return ValidEntry(entry) && m_entries[static_cast<std::size_t>(entry)].enabled ? 1 : 0;
}

void CCTRLMenu::SetFaderPosition(long position, long mode)
{
    const long range = m_lRange;
    long p = std::clamp(position, 0l, std::max(range, 0l));
    const long stored = StoredPosition();
    if (p == stored && mode != kModeAlways && mode != -kModeAlways)
        return;
    SetDirty(true);
    // A negative mode skips the enabled check and reaches the base class with its sign removed.
    if (mode < 0) {
        CCTRLController::SetFaderPosition(p, -mode);
        return;
    }
    // With no entry enabled the request is accepted as it is, since the search below would never
    // end.
    const bool anyEnabled = std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.enabled; });
    if (!anyEnabled || GetEntryEnabled(p)) {
        CCTRLController::SetFaderPosition(p, mode);
        return;
    }
    // The search goes on in the direction of travel and turns at the ends. Storing the end first
    // makes the retry count as a move the other way. With range 4, stored 1 and entries 3 and 4
    // disabled, a request for 3 tries 4, stores 4, tries 3 again and settles on 2.
    if (p > stored) {
        if (p < range) {
            SetFaderPosition(p + 1, 1);
        } else {
            StorePosition(range);
            SetFaderPosition(range - 1, 1);
        }
    } else {
        if (p > 0) {
            SetFaderPosition(p - 1, 1);
        } else {
            StorePosition(0);
            SetFaderPosition(1, 1);
        }
    }
}
