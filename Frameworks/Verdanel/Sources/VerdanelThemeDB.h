#pragma once
// The library's theme assets: for each, its key (asset number × 65536 + 256), the name of its
// image resource and how its image is cut (columns of states by rows of items). The table
// ends with a row whose key is 0.
#include <cstdint>

struct VerdanelThemeRow {
    std::uint32_t key;
    char resourceName[64];
    std::uint32_t firstSliceCount;
    std::uint32_t secondSliceCount;
};

extern const VerdanelThemeRow VerdanelThemeDB[];

// The row of the atom's asset (by bits 8-27), or null.
const VerdanelThemeRow* VerdanelThemeRowForAtom(std::uint32_t atom);
