#pragma once
// An effect's factory preset: one value per controller slot, slot 0 included.
#include "Harnix/PlugIn/CNamedObject.h"

#include <span>
#include <vector>

class CFXPreset : public CNamedObject {
public:
    // count, then count values passed as doubles; the names are not kept.
    CFXPreset(const char* name, const char* shortName, long count, ...);
    CFXPreset(const char* name, const char* shortName, std::span<const float> values);

    virtual const char* GetShortName() { return ""; }
    virtual long GetNumValues() { return static_cast<long>(m_values.size()); }
    virtual float GetValue(int index)
    {
        return index >= 0 && index < GetNumValues() ? m_values[static_cast<std::size_t>(index)] : 0.0f;
    }

private:
    std::vector<float> m_values;
};
