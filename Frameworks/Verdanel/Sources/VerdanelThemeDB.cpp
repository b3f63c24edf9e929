/*
 * Maps an atom to its asset's image name and slicing by a linear search. The atom is first reduced
 * to its asset key, so atoms of one asset that differ only in the low byte share a row.
 */
#include "Verdanel/VerdanelThemeDB.h"

#include "Dravune/DrvThemeAtom.h"

namespace {

// Must give what DrvThemeAtom::assetKey returns for the asset's atoms: asset 3 gives 3 × 65536 +
// 256 = 196864.
constexpr std::uint32_t key(std::uint32_t asset) { return asset * 65536 + 256; }

} // namespace

// Rows may stand in any order, but keys must be unique, as the first match wins. In "2, 5" the
// image is cut into 2 columns of states by 5 rows of items.
const VerdanelThemeRow VerdanelThemeDB[] = {
    { key(1), "KXQ_GlyphsTrackHeaderAll.psd", 2, 5 },
    { key(2), "KXQ_GlyphsTransport", 1, 8 },
    { key(3), "KXQ_TimelineControls", 1, 4 },
    { key(4), "KXQ_EnvelopeBack_9pce", 1, 1 },
    { key(5), "KXQ_EnvelopeBackActive_9pce", 1, 1 },
    { key(6), "KXQ_SectionRounded", 1, 1 },
    { key(22), "KXQ_SectionRoundedNoEdge", 1, 1 },
    { key(7), "KXQ_SectionNotRounded", 1, 1 },
    { key(25), "KXQ_SectionLeftOne", 1, 1 },
    { key(26), "KXQ_SectionRoundedLeftOpen", 1, 1 },
    { key(8), "KXQ_SectionRoundedLeft", 1, 1 },
    { key(9), "KXQ_SectionRoundedRight", 1, 1 },
    { key(23), "KXQ_SectionRoundedLeftSmall", 1, 1 },
    { key(24), "KXQ_SectionRoundedRightSmall", 1, 1 },
    { key(10), "KXQ_DiscMPBar_FillNoAnim", 1, 1 },
    { key(11), "KXQ_DiscMPBar_Bckgrnd", 1, 1 },
    { key(12), "KXQ_InstrumentDD_Well", 1, 1 },
    { key(13), "KXQ_GlyphsMM_ColumnsButtons", 1, 2 },
    { key(14), "KXQ_MiniViewBase_Sandwich", 1, 1 },
    { key(15), "KXQ_MiniViewGlare_Sandwich", 1, 1 },
    { key(16), "KXQ_GlyphsBtnRnd25_Recording", 2, 2 },
    { key(17), "KXQ_GlyphsMultitakeTransport", 1, 3 },
    { key(18), "KXQ_GlyphsBtnRnd21_AudioOn_Mute.psd", 2, 1 },
    { key(19), "KXQ_MetalTexture545x77", 1, 1 },
    { key(20), "KXQ_GlyphsMM_Computer", 1, 1 },
    { key(21), "KXQ_GlyphsMM_Home", 1, 1 },
    { key(27), "KXQ_SectionRightOne", 1, 1 },
    { 0, "", 0, 0 },
};

const VerdanelThemeRow* VerdanelThemeRowForAtom(std::uint32_t atom)
{
    const std::uint32_t wanted = DrvThemeAtom::assetKey(atom);
    // The zero key is the only stop, so new rows belong above the end row; no asset can collide
    // with it, since even asset 0 would have key 256.
    for (const VerdanelThemeRow* row = VerdanelThemeDB; row->key != 0; ++row)
        if (row->key == wanted)
            return row;
    return nullptr;
}
