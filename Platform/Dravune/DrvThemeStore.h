#pragma once
// Where a theme's images lie and how each is cut into slices. An asset image is a grid of
// equal slices; a store answers the image's file and the slice an atom and index choose.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "Foundation/Object.h"

struct DrvSliceGrid {
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
};

class DrvThemeStore : public foundation::Object {
public:
    // The image file of the atom's asset; none when the store has no such asset or file.
    virtual std::optional<std::filesystem::path> pathForThemeAssetWithAtom(std::uint32_t atom) const = 0;
    // The slice of the asset's image that the atom and index choose; 0 for an unknown asset.
    virtual std::uint32_t sliceNumberForAtom(std::uint32_t atom, std::uint32_t index) const = 0;
    // How the asset's image is cut; one slice for an unknown asset.
    virtual DrvSliceGrid sliceGridForAtom(std::uint32_t atom) const { return DrvSliceGrid {}; }
};
