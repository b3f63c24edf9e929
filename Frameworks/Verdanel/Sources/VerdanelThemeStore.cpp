/*
 * Answers the themed drawing's questions about an atom from its table row: which file holds the
 * image, which slice to draw and how the image is cut.
 */
#include "Verdanel/VerdanelThemeStore.h"

#include "Dravune/DrvThemeAtom.h"
#include "Dravune/DrvThemeDrawing.h"
#include "Verdanel/VerdanelBundle.h"
#include "Verdanel/VerdanelThemeDB.h"

std::optional<std::filesystem::path> VerdanelThemeStore::pathForThemeAssetWithAtom(std::uint32_t atom) const
{
    const VerdanelThemeRow* row = VerdanelThemeRowForAtom(atom);
    foundation::Ref<foundation::Bundle> bundle = VerdanelBundle::bundle();
    if (!row || !bundle)
        return std::nullopt;
    // The file type is added by the lookup, so "KXQ_GlyphsTrackHeaderAll.psd" is searched for
    // without its ending.
    std::filesystem::path name(row->resourceName);
    if (name.extension() == ".psd")
        name = name.stem();
    // The first type found wins, so a PNG takes precedence over a TIFF of the same name.
    for (const char* type : { "png", "tiff", "tif" })
        if (auto path = bundle->pathForResource(name.string(), type))
            return path;
    return std::nullopt;
}

std::uint32_t VerdanelThemeStore::sliceNumberForAtom(std::uint32_t atom, std::uint32_t index) const
{
    const VerdanelThemeRow* row = VerdanelThemeRowForAtom(atom);
    if (!row)
        return 0;
    // Uses the same two counts that sliceGridForAtom reports, which keeps slice numbers and grid
    // in step.
    return NSDrvComputeSlice(DrvThemeAtom::partNumber(atom), index, row->firstSliceCount, row->secondSliceCount);
}

DrvSliceGrid VerdanelThemeStore::sliceGridForAtom(std::uint32_t atom) const
{
    const VerdanelThemeRow* row = VerdanelThemeRowForAtom(atom);
    return row ? DrvSliceGrid { row->firstSliceCount, row->secondSliceCount } : DrvSliceGrid {};
}
