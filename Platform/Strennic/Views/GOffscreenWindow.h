#pragma once
// A window without a screen: it gathers what an attached editor asks to show
// anew, for tests, benchmarks and offscreen rendering.
#include "Strennic/Views/GWindow.h"

class GOffscreenWindow : public GWindow {
public:
    void InvalidateEditor(const GGeoRect<long>& area) override
    {
        m_invalid = m_invalid.Unite(area);
        ++m_lInvalidations;
    }
    void EditorGeometryChanged() override { ++m_lGeometryChanges; }

    // The area asked for since the last Take, then nothing.
    GGeoRect<long> TakeInvalidArea()
    {
        const GGeoRect<long> area = m_invalid;
        m_invalid = {};
        return area;
    }
    long GetInvalidationCount() const { return m_lInvalidations; }
    long GetGeometryChangeCount() const { return m_lGeometryChanges; }

private:
    GGeoRect<long> m_invalid;
    long m_lInvalidations = 0;
    long m_lGeometryChanges = 0;
};
