#pragma once
// Tells the themed drawing where the library's theme images lie (its own bundle's resources)
// and how each is cut into slices.
#include "Dravune/DrvPSDThemeStore.h"

class VerdanelThemeStore : public DrvPSDThemeStore {
public:
    // Layered artwork (".psd") is shipped flattened, as a PNG file of the same stem.
    std::optional<std::filesystem::path> pathForThemeAssetWithAtom(std::uint32_t atom) const override;
    std::uint32_t sliceNumberForAtom(std::uint32_t atom, std::uint32_t index) const override;
    DrvSliceGrid sliceGridForAtom(std::uint32_t atom) const override;
};
