/*
 * Asks the subclass for an atom's file path, loads that image on first use and keeps it in a map
 * under the path, so atoms that share a file share one image. The place of a slice comes from the
 * image's logical size divided by the subclass's grid, so asking for a rectangle also loads the
 * image.
 */
#include "Dravune/DrvPSDThemeStore.h"

#include <algorithm>

#include "UI/Drawing/NamedImages.h"

QImage DrvPSDThemeStore::imageForAtom(std::uint32_t atom) const
{
    const std::optional<std::filesystem::path> path = pathForThemeAssetWithAtom(atom);
    if (!path)
        return QImage();
    const std::string key = path->string();
    auto found = m_images.find(key);
    if (found != m_images.end())
        return found->second;
    QImage image = ui::NamedImages::imageAtPath(*path, path->stem().string());
    // A null image from a failed load is kept too, so that path isn't tried again.
    m_images[key] = image;
    return image;
}

ui::Rect DrvPSDThemeStore::sliceRect(std::uint32_t atom, std::uint32_t index) const
{
    const QImage image = imageForAtom(atom);
    if (image.isNull())
        return ui::Rect {};
    const DrvSliceGrid grid = sliceGridForAtom(atom);
    const std::uint32_t columns = std::max<std::uint32_t>(grid.columns, 1);
    const std::uint32_t rows = std::max<std::uint32_t>(grid.rows, 1);
    const float width = static_cast<float>(image.width() / image.devicePixelRatio()) / static_cast<float>(columns);
    const float height = static_cast<float>(image.height() / image.devicePixelRatio()) / static_cast<float>(rows);
    // The remainder keeps the slice inside the grid: with 3 columns and 2 rows, slice 7 becomes 1,
    // the second column of the first row.
    const std::uint32_t slice = sliceNumberForAtom(atom, index) % (columns * rows);
    return ui::Rect { static_cast<float>(slice % columns) * width, static_cast<float>(slice / columns) * height, width,
        height };
}
