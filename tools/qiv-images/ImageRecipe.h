#pragma once

#include "PixelFormat.h"

namespace qivart {

// What an image is for; the painter draws each kind in its own way.
enum class ImageKind {
    Panel, // an editor background: brushed panel with a title and labelled panes
    AboutPanel,
    Plane, // large plain host planes
    MeterPanel, // narrow level-meter backplate
    ButtonStrip,
    Graph,
    Meter,
    Disabled, // cover shown in place of a control that does not apply
    Dot,
    HorizontalTrack,
    VerticalTrack,
    Knob,
    Thumb,
    ClipLight,
    Cover, // a strip of panel that hides a fader column
    SetupTile,
    SetupBar,
};

// Drawing styles of the graph kind.
// Frequency graphs span 20 Hz to 20 kHz; UpperFrequency ones 200 Hz to 20 kHz.
enum class GraphStyle { Transfer, Frequency, Time, Polar, Bands, Banner, UpperFrequency };

// Accent colours of the effect families; every panel, graph and lit button uses one.
enum class Accent { Teal, Amber, Violet, Blue, Green, Red, Neutral };

struct ImageSpec {
    const char* name;
    int width;
    int height;
    PixelFormat format;
    ImageKind kind;
    Accent accent = Accent::Neutral;
    // Panel: title and pane labels separated by '|'. Button strip: the picture set.
    const char* title = "";
    const char* labels = "";
    // Graph style, knob or thumb variant, number of pictures of a button strip.
    int variant = 0;
};

} // namespace qivart
