/*
 * Declares the entry point and private steps for drawing an editor's controls. Callers outside the
 * class reach it through paint, passing the canvas to draw on and the spec that describes the
 * image. The methods are static and the class has no fields, so nothing carries over between
 * images.
 */
#pragma once

#include "Canvas.h"
#include "ImageRecipe.h"

namespace qivart {

// Button strips, slider tracks, knob scales, thumbs and clip lights.
class ControlPainter {
public:
    static void paint(Canvas& canvas, const ImageSpec& spec);

private:
    static void buttonStrip(Canvas& canvas, const ImageSpec& spec);
    static void buttonFrame(Canvas& canvas, const ImageSpec& spec, int x, int y, int w, int h, int picture, int state);
    static void pictureGlyph(
        Canvas& canvas, const ImageSpec& spec, float x, float y, float w, float h, int picture, const Colour& ink);
    static void horizontalTrack(Canvas& canvas, const ImageSpec& spec);
    static void verticalTrack(Canvas& canvas, const ImageSpec& spec);
    static void knob(Canvas& canvas, const ImageSpec& spec);
    static void thumb(Canvas& canvas, const ImageSpec& spec);
    static void roundCap(Canvas& canvas, float cx, float cy, float radius);
    static void clipLight(Canvas& canvas, const ImageSpec& spec);
};

} // namespace qivart
