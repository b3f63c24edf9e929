#pragma once
// The images of one themed control: the slices of an asset that an atom, a theme and an index
// choose. With values, the control has an off and an on state (a check button), and the on
// image lies one column to the right of the off image.
#include <cstdint>

#include <QImage>

#include "Foundation/Object.h"
#include "UI/Drawing/Geometry.h"

class DrvThemeImageSource : public foundation::Object {
public:
    DrvThemeImageSource(std::uint32_t atom, std::uint32_t theme, std::uint32_t index, bool containsValues);

    std::uint32_t atom() const { return m_atom; }
    std::uint32_t theme() const { return m_theme; }
    std::uint32_t index() const { return m_index; }
    bool containsValues() const { return m_containsValues; }

    // The slice to show for the state (0 off, 1 on); null when the theme has no such image.
    QImage image(int state = 0) const;

private:
    std::uint32_t m_atom;
    std::uint32_t m_theme;
    std::uint32_t m_index;
    bool m_containsValues;
};
