#pragma once

#include "Canvas.h"
#include "ImageRecipe.h"

namespace qivart {

// Draws the artwork of one image of the table.
class SkinPainter {
public:
    static Canvas paint(const ImageSpec& spec);
};

} // namespace qivart
