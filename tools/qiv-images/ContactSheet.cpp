/*
 * Lays out images on shelves, then paints them with their names onto one sheet. The first loop
 * only settles sizes and positions, because the sheet's height is known once the last shelf is
 * filled; the second loop paints. Placement i belongs to specs[i], and images must hold an entry
 * for each spec.
 */
#include "ContactSheet.h"

#include "BitmapFont.h"
#include "SkinColours.h"

#include <algorithm>

namespace qivart {

Canvas ContactSheet::compose(const std::vector<ImageSpec>& specs, const std::vector<Canvas>& images)
{
    const int sheetWidth = 1800, margin = 16, labelHeight = 12;
    // Shelf packing in table order; images wider than the sheet are shown at half size.
    struct Placement {
        int x, y;
        Canvas image;
    };
    std::vector<Placement> placements;
    int x = margin, y = margin, shelfHeight = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        // Halving starts above a width of 900, so 1000 becomes 500.
        Canvas image
            = images[i].width() > 900 ? images[i].scaled(images[i].width() / 2, images[i].height() / 2) : images[i];
        int cellWidth = std::max(image.width(), BitmapFont::textWidth(specs[i].name)) + margin;
        int cellHeight = image.height() + labelHeight + margin;
        // A cell that would cross the right edge opens a new shelf below the tallest cell of the
        // current one.
        if (x + cellWidth > sheetWidth) {
            x = margin;
            y += shelfHeight;
            shelfHeight = 0;
        }
        placements.push_back(Placement { x, y, std::move(image) });
        x += cellWidth;
        shelfHeight = std::max(shelfHeight, cellHeight);
    }
    Canvas sheet(sheetWidth, y + shelfHeight + margin, Colour::rgb(0x5A, 0x60, 0x68));
    // A checkerboard behind each image shows where it is transparent.
    for (size_t i = 0; i < placements.size(); ++i) {
        const Placement& p = placements[i];
        for (int j = 0; j < p.image.height(); ++j)
            for (int k = 0; k < p.image.width(); ++k)
                sheet.at(p.x + k, p.y + j)
                    = ((k / 6 + j / 6) % 2) ? Colour::rgb(0x70, 0x76, 0x7E) : Colour::rgb(0x66, 0x6C, 0x74);
        sheet.blit(p.image, p.x, p.y);
        BitmapFont::draw(sheet, p.x, p.y + p.image.height() + 3, specs[i].name, SkinColours::title);
    }
    return sheet;
}

} // namespace qivart
