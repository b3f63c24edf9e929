/*
 * Keeps the names, values and enabled flags of a menu in one vector indexed by fader position, and
 * declares the setters that fill it and the overrides that read it.
 */
#pragma once
// A controller whose positions are named entries, each with its own value;
// disabled entries are skipped when the position moves.
#include "Harnix/Controllers/CCTRLController.h"

#include <string>
#include <vector>

class CCTRLMenu : public CCTRLController {
public:
    CCTRLMenu(const char* name, const char* shortName, const char* unit, long entries, CPROCPlugIn* owner, long flags);

    long MapFaderPosToValue(long position, float& value) override;
    long MapValueToFaderPos(float value, long& position) override;
    long GetValueString(char* buffer, int length, long position) override;
    void SetFaderPosition(long position, long mode) override;

    virtual const char* GetShortValueString(long position);
    virtual void SetSelectionName(int entry, const char* name, const char* shortName);
    virtual void SetSelectionName(int entry, const char* name, float value);
    virtual void SetSelectionName(int entry, const char* name, const char* shortName, float value);
    virtual long EnableValue(float value, bool enabled);
    virtual long GetEntryEnabled(long entry);

private:
    // The has flags tell a null text from an empty one, which the strings alone cannot do.
    struct Entry {
        std::string name;
        std::string shortName;
        bool hasName = false;
        bool hasShortName = false;
        float value = -1.0f;
        bool enabled = true;
    };
    // Checks the fader range as well as the table size, because the range lives in the base class
    // and is not tied to the vector.
    bool ValidEntry(long entry) const { return entry >= 0 && entry <= m_lRange && entry < long(m_entries.size()); }

    std::vector<Entry> m_entries;
};
