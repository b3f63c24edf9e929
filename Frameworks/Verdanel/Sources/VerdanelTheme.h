#pragma once
// The library's theme: registered with the themed drawing once, on first use, and the image
// sources of its assets for cells and button matrices.
#include <cstdint>

#include "Dravune/DrvThemeImageSource.h"
#include "Foundation/Ref.h"

class NSDrvMatrix;

class VerdanelTheme {
public:
    // The theme's identifier; registers the theme on the first call.
    static std::uint32_t theme();
    // The images of an asset (asset number, masked to 8 bits) at an index.
    static foundation::Ref<DrvThemeImageSource> imageSourceForTheme(
        int assetNumber, std::uint32_t index, bool hasValues = false);
    // A matrix of two or more cells becomes a row of tabs (left, middle..., right) showing the
    // asset's images in order; one of fewer cells is left as it is.
    static void applyTheme(int assetNumber, NSDrvMatrix& matrix, bool hasValues = false);
};
