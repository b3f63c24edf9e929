#pragma once
// A theme store whose assets are layered artwork flattened into image files, one grid of
// slices per file. Subclasses say where the files lie and how they are cut; this class loads
// them (once each) and hands out the slices.
#include <map>
#include <string>

#include <QImage>

#include "Dravune/DrvThemeStore.h"
#include "UI/Drawing/Geometry.h"

class DrvPSDThemeStore : public DrvThemeStore {
public:
    // The whole image of the atom's asset; null when there is none.
    QImage imageForAtom(std::uint32_t atom) const;
    // The slice the atom and index choose, in the image's logical pixels; empty without image.
    ui::Rect sliceRect(std::uint32_t atom, std::uint32_t index) const;

private:
    mutable std::map<std::string, QImage> m_images;
};
