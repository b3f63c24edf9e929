#pragma once
// The themes of the process: a store registered once gets a theme identifier, by which the
// drawing functions and image sources find it. Main thread only.
#include <cstdint>

#include "Dravune/DrvThemeStore.h"
#include "Foundation/Ref.h"

class DrvThemeRegistry {
public:
    // Keeps the store for the life of the process; identifiers count from 1.
    static std::uint32_t registerThemeProvider(DrvThemeStore* store);
    // Null for an identifier never handed out.
    static DrvThemeStore* storeForTheme(std::uint32_t theme);
    static std::uint32_t numberOfThemes();
};

// The registration under the name theme clients use.
inline std::uint32_t RegisterThemeProvider(DrvThemeStore* store)
{
    return DrvThemeRegistry::registerThemeProvider(store);
}
