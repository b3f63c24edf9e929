/*
 * Keeps an image's spec together with the PNG bytes it owns.
 */
#pragma once

#include "ImageRecipe.h"

#include <cstdint>
#include <vector>

namespace qivart {

struct EncodedImage {
    ImageSpec spec;
    std::vector<uint8_t> png;
};

} // namespace qivart
