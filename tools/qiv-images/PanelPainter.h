#pragma once

#include "Canvas.h"
#include "EditorLayout.h"
#include "ImageRecipe.h"

#include <string>
#include <vector>

namespace qivart {

// Editor backgrounds, host planes, meter backplates and the setup tiles and bars.
class PanelPainter {
public:
    static void paint(Canvas& canvas, const ImageSpec& spec);

    // The brushed graphite surface every panel starts from.
    static void brushedSurface(Canvas& canvas, int x, int y, int w, int h, uint64_t seed);
    // A recessed pane with an engraved label at its top left.
    static void pane(Canvas& canvas, int x, int y, int w, int h, const std::string& label, const Colour& accent);
    static void screw(Canvas& canvas, float cx, float cy, float angle);
    static std::vector<std::string> split(const char* labels);

private:
    static void editorPanel(Canvas& canvas, const ImageSpec& spec);
    // A background laid out around its editor's controls.
    static void arrangedPanel(Canvas& canvas, const ImageSpec& spec, const std::vector<ControlArea>& areas);
    static void aboutPanel(Canvas& canvas, const ImageSpec& spec);
    static void plane(Canvas& canvas, const ImageSpec& spec);
    static void meterPanel(Canvas& canvas, const ImageSpec& spec);
    static void cover(Canvas& canvas, const ImageSpec& spec);
    static void setupTile(Canvas& canvas, const ImageSpec& spec);
    static void setupBar(Canvas& canvas, const ImageSpec& spec);
};

} // namespace qivart
