#pragma once

#include "ImageRecipe.h"

#include <vector>

namespace qivart {

// The 130 images of the table with their sizes, colour types and what each one shows.
class ImageInventory {
public:
    // In the table's order: "fx_back_autofilter" first, the others in ascending byte order.
    static std::vector<ImageSpec> tableOrder();
};

} // namespace qivart
