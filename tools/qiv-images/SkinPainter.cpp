/*
 * Creates the canvas for one image and passes it to the painter responsible for its kind, which
 * draws into it in place. No state is kept between calls.
 */
#include "SkinPainter.h"

#include "ControlPainter.h"
#include "GraphPainter.h"
#include "PanelPainter.h"
#include "SkinColours.h"

namespace qivart {

Canvas SkinPainter::paint(const ImageSpec& spec)
{
    // Opaque images start from the pane colour so antialiased edges blend into the skin.
    Colour base = spec.format == PixelFormat::Rgba ? Colour { 0, 0, 0, 0 } : SkinColours::paneBottom;
    Canvas canvas(spec.width, spec.height, base);
    // Each kind listed belongs to exactly one painter. A kind without a case here would come back
    // as a bare canvas in the base colour.
    switch (spec.kind) {
    case ImageKind::Panel:
    case ImageKind::AboutPanel:
    case ImageKind::Plane:
    case ImageKind::MeterPanel:
    case ImageKind::Cover:
    case ImageKind::SetupTile:
    case ImageKind::SetupBar:
        PanelPainter::paint(canvas, spec);
        break;
    case ImageKind::Graph:
    case ImageKind::Meter:
    case ImageKind::Disabled:
    case ImageKind::Dot:
        GraphPainter::paint(canvas, spec);
        break;
    case ImageKind::ButtonStrip:
    case ImageKind::HorizontalTrack:
    case ImageKind::VerticalTrack:
    case ImageKind::Knob:
    case ImageKind::Thumb:
    case ImageKind::ClipLight:
        ControlPainter::paint(canvas, spec);
        break;
    }
    return canvas;
}

} // namespace qivart
