/*
 * Links asset numbers to the themed drawing. Each image source carries an atom made from the asset
 * number and the identifier from theme(), so asking for a source also registers the store if that
 * has not happened yet.
 */
#include "Verdanel/VerdanelTheme.h"

#include "Dravune/DrvThemeRegistry.h"
#include "Dravune/NSDrvMatrix.h"
#include "Verdanel/VerdanelThemeStore.h"

std::uint32_t VerdanelTheme::theme()
{
    static const std::uint32_t identifier = [] {
        foundation::Ref<VerdanelThemeStore> store(new VerdanelThemeStore);
        return RegisterThemeProvider(store.get());
    }();
    return identifier;
}

foundation::Ref<DrvThemeImageSource> VerdanelTheme::imageSourceForTheme(
    int assetNumber, std::uint32_t index, bool hasValues)
{
    // Asset 3 gives 0x30101; without its low byte this is the table's key for asset 3, 0x30100.
    const std::uint32_t atom = (static_cast<std::uint32_t>(assetNumber) & 0xFF) * 65536 + 0x101;
    return foundation::Ref<DrvThemeImageSource>(new DrvThemeImageSource(atom, theme(), index, hasValues));
}

void VerdanelTheme::applyTheme(int assetNumber, NSDrvMatrix& matrix, bool hasValues)
{
    // A row of tabs needs separate left and right ends. Four cells become left, middle, middle,
    // right, and each cell's position is also its image index.
    const int count = matrix.numberOfCells();
    if (count < 2)
        return;
    for (int i = 0; i < count; ++i) {
        NSDrvMatrixButton* cell = matrix.cellAtIndex(i);
        const int type = i == 0 ? NSDrvMatrixButton::kLeftTab
                                : (i == count - 1 ? NSDrvMatrixButton::kRightTab : NSDrvMatrixButton::kMiddleTab);
        cell->makeTabMatrixButtonOfType(type);
    }
    for (int i = 0; i < count; ++i)
        matrix.cellAtIndex(i)->setThemeImageSource(
            imageSourceForTheme(assetNumber, static_cast<std::uint32_t>(i), hasValues));
}
