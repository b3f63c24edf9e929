#pragma once

#include "Canvas.h"
#include "ImageRecipe.h"

namespace qivart {

// Displays the editors draw curves and meters over: dark screens with grids and axes, meters,
// the covers of unavailable controls and the marker dot.
class GraphPainter {
public:
    static void paint(Canvas& canvas, const ImageSpec& spec);

private:
    static void screen(Canvas& canvas, const ImageSpec& spec);
    static void transferGrid(Canvas& canvas, const ImageSpec& spec);
    static void frequencyGrid(Canvas& canvas, const ImageSpec& spec, bool bands, float lowest = 20.0f);
    static void timeGrid(Canvas& canvas, const ImageSpec& spec);
    static void polarGrid(Canvas& canvas, const ImageSpec& spec);
    static void banner(Canvas& canvas, const ImageSpec& spec);
    static void meter(Canvas& canvas, const ImageSpec& spec);
    static void disabled(Canvas& canvas, const ImageSpec& spec);
    static void dot(Canvas& canvas, const ImageSpec& spec);
};

} // namespace qivart
