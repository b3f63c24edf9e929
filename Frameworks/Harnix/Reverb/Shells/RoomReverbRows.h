#pragma once
// The controllers the two room reverbs share, as rows: the ten first slots of
// both, and the high cut and diffusion each places after its own.
#include "Harnix/Controllers/ControllerRow.h"
#include "Harnix/Controllers/ParameterRange.h"
#include "Harnix/Editors/EditorRow.h"

#include <cstdint>
#include <vector>

namespace roomreverb {

// The flag bit of controllers that have no control in the editor.
inline constexpr std::uint32_t kNoEditorControl = ControllerRow::kNoEditorControl;

// Mix … Density, slots 1 to 10.
std::vector<ControllerRow> SharedRows();
ControllerRow HighCut();
ControllerRow Diffusion(const char* shortName);
// The horizontal slider both editors use, 131 pixels of track.
inline EditorRow HorizontalSlider(int controller, int x, int y, int colour, int id, int editId)
{
    return SliderRow(EditorRow::Builder::HSlider, controller, x, y, colour, id, editId, 131);
}
ControllerRow Percent(
    const char* name, const char* shortName, ParameterRange range, long steps, std::uint32_t flags = 0);

} // namespace roomreverb
