/*
 * Looks up the store and its image at each call instead of keeping them, then cuts the chosen
 * slice out as an image of its own. A theme registered after this object was made is therefore
 * still found.
 */
#include "Dravune/DrvThemeImageSource.h"

#include "Dravune/DrvPSDThemeStore.h"
#include "Dravune/DrvThemeRegistry.h"

DrvThemeImageSource::DrvThemeImageSource(
    std::uint32_t atom, std::uint32_t theme, std::uint32_t index, bool containsValues)
    : m_atom(atom)
    , m_theme(theme)
    , m_index(index)
    , m_containsValues(containsValues)
{
}

QImage DrvThemeImageSource::image(int state) const
{
    const auto* store = dynamic_cast<const DrvPSDThemeStore*>(DrvThemeRegistry::storeForTheme(m_theme));
    if (!store)
        return QImage();
    const QImage whole = store->imageForAtom(m_atom);
    ui::Rect slice = store->sliceRect(m_atom, m_index);
    if (whole.isNull() || ui::isEmptyRect(slice))
        return QImage();
    const float logicalWidth = static_cast<float>(whole.width() / whole.devicePixelRatio());
    // Moves to the on image only if a whole column is left, with half a pixel allowed for
    // rounding: in an image 40 wide with slices of 20, the slice at 0 moves to 20 and the one at
    // 20 stays.
    if (m_containsValues && state != 0 && ui::maxX(slice) + slice.width <= logicalWidth + 0.5f)
        slice.x += slice.width;
    const qreal ratio = whole.devicePixelRatio();
    // The slice is in logical pixels but copy counts device pixels: at ratio 2, x 20 becomes 40.
    QImage part
        = whole.copy(QRectF(slice.x * ratio, slice.y * ratio, slice.width * ratio, slice.height * ratio).toRect());
    part.setDevicePixelRatio(ratio);
    return part;
}
