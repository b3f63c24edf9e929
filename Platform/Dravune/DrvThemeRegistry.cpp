/*
 * Keeps the registered stores in one list that only grows, so a theme's identifier is its place in
 * the list plus one and stays valid.
 */
#include "Dravune/DrvThemeRegistry.h"

#include <vector>

#include "Foundation/ThreadKind.h"

namespace {

std::vector<foundation::Ref<DrvThemeStore>>& stores()
{
    static std::vector<foundation::Ref<DrvThemeStore>> list;
    return list;
}

} // namespace

std::uint32_t DrvThemeRegistry::registerThemeProvider(DrvThemeStore* store)
{
    MAIN_THREAD;
    if (!store)
        return 0;
    stores().emplace_back(store);
    // Read after the store was added, so the first gets 1; 0 stays free to mean no theme.
    return static_cast<std::uint32_t>(stores().size());
}

DrvThemeStore* DrvThemeRegistry::storeForTheme(std::uint32_t theme)
{
    MAIN_THREAD;
    if (theme == 0 || theme > stores().size())
        return nullptr;
    return stores()[theme - 1].get();
}

std::uint32_t DrvThemeRegistry::numberOfThemes()
{
    MAIN_THREAD;
    return static_cast<std::uint32_t>(stores().size());
}
