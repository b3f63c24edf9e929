/*
 * Draws theme elements by finding the store of a theme, taking from it the atom's whole image and
 * the rectangle of its slice for index 0, and painting that part of the image onto the canvas.
 * Both drawing functions leave the canvas untouched when the store, the image, the slice or the
 * target is missing or empty. The slice numbering is plain arithmetic and needs no store.
 */
#include "Dravune/DrvThemeDrawing.h"

#include <algorithm>
#include <cmath>

#include "Dravune/DrvPSDThemeStore.h"
#include "Dravune/DrvThemeAtom.h"
#include "Dravune/DrvThemeRegistry.h"

namespace {

// Selected and pressed elements get this wash over their art.
const QColor kActiveTint(60, 120, 230, 70);

// Null for an unknown theme and also for a store that keeps no images, so one check in the caller
// covers both.
const DrvPSDThemeStore* imageStore(std::uint32_t theme)
{
    return dynamic_cast<const DrvPSDThemeStore*>(DrvThemeRegistry::storeForTheme(theme));
}

} // namespace

std::uint32_t NSDrvComputeSlice(std::uint32_t part, std::uint32_t index, std::uint32_t columns, std::uint32_t rows)
{
    columns = std::max<std::uint32_t>(columns, 1);
    rows = std::max<std::uint32_t>(rows, 1);
    // Part 0 is caught before the subtraction, which would wrap an unsigned 0 round to a huge
    // number. Part 3 with index 5 in a grid of 4 columns and 2 rows gives column 2 of row 1, slice
    // 6.
    const std::uint32_t column = (part == 0 ? 0 : part - 1) % columns;
    return (index % rows) * columns + column;
}

void DrawNinePartElement(ui::Canvas& canvas, const ui::Rect& rect, std::uint32_t theme, std::uint32_t atom, bool,
    float opacity, std::uint32_t)
{
    const DrvPSDThemeStore* store = imageStore(theme);
    if (!store || ui::isEmptyRect(rect))
        return;
    const QImage image = store->imageForAtom(atom);
    const ui::Rect slice = store->sliceRect(atom, 0);
    if (image.isNull() || ui::isEmptyRect(slice))
        return;

    // Corner sizes: a third of the slice, but never more than half of the target.
    const float cornerWidth = std::min(std::floor(slice.width / 3.0f), std::floor(rect.width / 2.0f));
    const float cornerHeight = std::min(std::floor(slice.height / 3.0f), std::floor(rect.height / 2.0f));
    // Source and target use the same corner size, so corners are not scaled. A slice 30 wide at x
    // 0 on a target 16 wide has corners of 8: the source is cut at 0, 8, 22 and 30, the target at
    // 0, 8, 8 and 16.
    const float sourceColumns[4] = { slice.x, slice.x + cornerWidth, ui::maxX(slice) - cornerWidth, ui::maxX(slice) };
    const float sourceRows[4] = { slice.y, slice.y + cornerHeight, ui::maxY(slice) - cornerHeight, ui::maxY(slice) };
    const float targetColumns[4] = { rect.x, rect.x + cornerWidth, ui::maxX(rect) - cornerWidth, ui::maxX(rect) };
    const float targetRows[4] = { rect.y, rect.y + cornerHeight, ui::maxY(rect) - cornerHeight, ui::maxY(rect) };
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const ui::Rect source { sourceColumns[column], sourceRows[row],
                sourceColumns[column + 1] - sourceColumns[column], sourceRows[row + 1] - sourceRows[row] };
            const ui::Rect target { targetColumns[column], targetRows[row],
                targetColumns[column + 1] - targetColumns[column], targetRows[row + 1] - targetRows[row] };
            // Pieces without area are left out: the middle column in a target just two corners
            // wide, or the corners of a slice under 3 wide, whose third rounds down to 0.
            if (ui::isEmptyRect(source) || ui::isEmptyRect(target))
                continue;
            canvas.drawImage(image, target, source, opacity, ui::CompositeOperation::SourceOver);
        }
    }
    // SourceAtop keeps the coverage already on the canvas, so the tint does not fill places that
    // are still transparent, such as those outside rounded corners.
    if (DrvThemeAtom::isActive(atom))
        canvas.fillRect(rect, kActiveTint, ui::CompositeOperation::SourceAtop);
}

// Stretches the slice as one piece, corners included, and adds no tint for an active atom.
void DrawThemeAtom(ui::Canvas& canvas, const ui::Rect& rect, std::uint32_t theme, std::uint32_t atom)
{
    const DrvPSDThemeStore* store = imageStore(theme);
    if (!store || ui::isEmptyRect(rect))
        return;
    const QImage image = store->imageForAtom(atom);
    const ui::Rect slice = store->sliceRect(atom, 0);
    if (!image.isNull() && !ui::isEmptyRect(slice))
        canvas.drawImage(image, rect, slice, 1.0f, ui::CompositeOperation::SourceOver);
}
