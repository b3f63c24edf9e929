#pragma once

#include "Canvas.h"
#include "ImageRecipe.h"

#include <vector>

namespace qivart {

// One overview picture of every image with its name, for reviewing the skin at a glance.
class ContactSheet {
public:
    static Canvas compose(const std::vector<ImageSpec>& specs, const std::vector<Canvas>& images);
};

} // namespace qivart
