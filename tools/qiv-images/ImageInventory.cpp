/*
 * Holds the table of images to generate and hands it out in a fixed order. Small helper functions
 * turn a table row into an ImageSpec, filling in the kind and the fields that the kind does not
 * use. ImageInventory::tableOrder builds the table, pins one entry to the front and sorts the rest
 * by name. The order of rows in the source therefore has no effect on the result as long as the
 * names differ. The painters later read the same specs, so a row's variant has to suit its kind.
 */
#include "ImageInventory.h"

#include <algorithm>
#include <cstring>

namespace qivart {

namespace {

// Short aliases that keep a table row compact; they carry no meaning beyond the PixelFormat values
// they stand for.
constexpr PixelFormat RGB = PixelFormat::Rgb;
constexpr PixelFormat RGBA = PixelFormat::Rgba;
constexpr PixelFormat PAL = PixelFormat::Palette;

// Builds a background spec. The labels argument packs several section captions into one string
// with a vertical bar between them, so a caption cannot itself contain that character.
ImageSpec panel(const char* name, int w, int h, PixelFormat f, Accent a, const char* title, const char* labels)
{
    // The initialiser is positional, here and in the helpers below. Reordering the fields of
    // ImageSpec would silently swap values of the same type, such as width and height or title and
    // labels.
    return ImageSpec { name, w, h, f, ImageKind::Panel, a, title, labels, 0 };
}

// Builds a graph spec whose label ends up in the title field. Among the graph styles, GraphPainter
// reads the title for the banner alone, so the other rows leave it empty.
ImageSpec graph(const char* name, int w, int h, PixelFormat f, Accent a, GraphStyle style, const char* label = "")
{
    // The style travels as an int in variant, and GraphPainter::paint casts it back. A row with
    // UpperFrequency, for example, comes out as a grid that starts at 200 Hz. The enumerators may
    // be renumbered freely, since both sides go through GraphStyle.
    return ImageSpec { name, w, h, f, ImageKind::Graph, a, label, "", static_cast<int>(style) };
}

// Button strips hold three state columns (off, on, pressed) and one row per picture, every
// frame framed by a one-pixel gutter; the builders take the frame size from the strip.
ImageSpec strip(const char* name, int w, int h, PixelFormat f, Accent a, const char* pictures, int rows)
{
    // The picture set's name goes into the labels field and the row count into variant. The size
    // has to satisfy width = 3 * frame + 4 and height = rows * frame + rows + 1, counting the
    // gutters. For 79 by 131 with 5 rows that gives (79 - 4) / 3 = 25 and (131 - 6) / 5 = 25, a 25
    // by 25 frame. A size that does not divide evenly leaves no whole-pixel frame.
    return ImageSpec { name, w, h, f, ImageKind::ButtonStrip, a, "", pictures, rows };
}

// Builds a spec for an image without text. The defaults serve rows that have no look to choose,
// such as the cover, which names neither an accent nor a variant.
ImageSpec simple(
    const char* name, int w, int h, PixelFormat f, ImageKind kind, Accent a = Accent::Neutral, int variant = 0)
{
    // What variant selects is up to the painter of that kind. For a meter, 0 is the plain column,
    // 1 the left channel and 2 the right; for a disabled cover, 0 is the hatched dial, 1 the
    // ringed dial and 2 the wide track cover. The same number therefore means different things in
    // neighbouring rows, and copying a row to another kind calls for a fresh look at it.
    return ImageSpec { name, w, h, f, kind, a, "", "", variant };
}

// Builds the whole table anew on each call, so the caller owns the vector and can reorder it
// without affecting later calls.
std::vector<ImageSpec> inventory()
{
    using K = ImageKind;
    using G = GraphStyle;
    // Rows are grouped by purpose for reading, not in their final order. Names act as sort keys,
    // so they should be unique, and a changed spelling also moves the image to another position.
    // Some sizes belong together: the first two disabled covers share 74 by 73 with two of the
    // knobs, and the third shares 144 by 25 with the first horizontal tracks. Change such sizes as
    // a group. The fx_back_autofilter row has to stay, because tableOrder looks it up by name.
    return {
        panel(
            "fx_back_autofilter", 678, 314, RGB, Accent::Violet, "AUTOFILTER", "FILTER|ENVELOPE|LFO|DISTORTION|OUTPUT"),
        ImageSpec { "fx_back_about", 432, 263, RGB, K::AboutPanel, Accent::Teal, "TESSARYN", "EFFECT LIBRARY", 0 },
        panel("fx_back_fennick", 214, 332, RGB, Accent::Teal, "FENNICK", "INPUT|OUTPUT"),
        panel("fx_back_bitcruscher", 372, 199, RGB, Accent::Amber, "BITCRUSHER", "DRIVE|RESOLUTION|CLIP"),
        panel("fx_back_channel_eq", 535, 325, RGB, Accent::Green, "CHANNEL EQ", "LOW|LOW MID|HIGH MID|HIGH|OUTPUT"),
        panel("fx_back_clipdistortion", 458, 219, RGB, Accent::Amber, "CLIP DISTORTION", "DRIVE|CLIP|FILTER|MIX"),
        panel("fx_back_compressor", 432, 221, RGB, Accent::Teal, "COMPRESSOR", "DETECTION|DYNAMICS|OUTPUT"),
        panel("fx_back_deesser", 328, 259, RGB, Accent::Teal, "DEESSER", "DETECTOR|SUPPRESSION"),
        panel("fx_back_hushwell", 328, 270, PAL, Accent::Blue, "HUSHWELL", "NOISE PROFILE|REDUCTION"),
        panel("fx_back_distortion", 270, 196, RGB, Accent::Amber, "DISTORTION", "DRIVE|TONE"),
        panel("fx_back_ensemble", 476, 338, RGB, Accent::Violet, "ENSEMBLE", "VOICES|MODULATION|MIX"),
        panel("fx_back_torvelle", 421, 218, RGB, Accent::Teal, "TORVELLE", "ATTACK|SUSTAIN|OUTPUT"),
        panel("fx_back_torvelle_02", 421, 218, RGB, Accent::Green, "TORVELLE", "ATTACK|SUSTAIN|OUTPUT"),
        panel("fx_back_brindel", 679, 259, RGB, Accent::Blue, "BRINDEL", "EARLY|DIFFUSION|TAIL|OUTPUT"),
        panel("fx_back_exciter", 246, 194, RGB, Accent::Amber, "EXCITER", "FREQUENCY|HARMONICS"),
        panel("fx_back_expander", 432, 204, RGB, Accent::Teal, "EXPANDER", "DETECTION|EXPANSION|OUTPUT"),
        panel("fx_back_broskeq", 392, 351, PAL, Accent::Green, "BROSK EQ", "BAND 1|BAND 2|BAND 3|BAND 4|BAND 5"),
        panel("fx_back_ambrekverb", 462, 286, RGB, Accent::Blue, "AMBREKVERB", "ROOM|DECAY|MIX"),
        ImageSpec { "fx_back_levelmeter_01", 52, 283, PAL, K::MeterPanel, Accent::Green, "LEVEL", "", 0 },
        ImageSpec { "fx_back_levelmeter_02", 52, 283, RGB, K::MeterPanel, Accent::Teal, "LEVEL", "", 1 },
        panel("fx_back_limiter", 273, 235, PAL, Accent::Teal, "LIMITER", "GAIN|RELEASE"),
        panel("fx_back_modulationdelay", 471, 244, RGB, Accent::Violet, "MODULATION DELAY", "DELAY|MODULATION|MIX"),
        panel("fx_back_solvetta", 652, 314, RGB, Accent::Teal, "SOLVETTA", "BANDS|DYNAMICS|OUTPUT"),
        panel("fx_back_noisegate", 379, 257, RGB, Accent::Teal, "NOISE GATE", "THRESHOLD|TIMING|SIDECHAIN"),
        panel("fx_back_overdrive", 270, 196, RGB, Accent::Red, "OVERDRIVE", "DRIVE|TONE"),
        panel("fx_back_phasedistortion", 258, 260, RGB, Accent::Amber, "PHASE DISTORTION", "DRIVE|MIX"),
        panel("fx_back_phaser", 444, 231, RGB, Accent::Violet, "PHASER", "LFO|PHASE|MIX"),
        panel("fx_back_pitchshifter", 270, 191, RGB, Accent::Violet, "PITCH SHIFTER", "PITCH|MIX"),
        ImageSpec { "fx_back_plane_01", 839, 437, PAL, K::Plane, Accent::Neutral, "", "", 0 },
        ImageSpec { "fx_back_plane_02", 800, 42, RGB, K::Plane, Accent::Neutral, "", "", 1 },
        panel("fx_back_kelborverb", 493, 367, RGB, Accent::Blue, "KELBORVERB", "REFLECTIONS|REVERB|MIX"),
        panel("fx_back_varnetverb", 428, 231, RGB, Accent::Blue, "VARNETVERB", "SPACE|COLOUR|MIX"),
        panel(
            "fx_back_spectralgate", 689, 220, RGB, Accent::Blue, "SPECTRAL GATE", "THRESHOLD|SPECTRUM|FORMANT|OUTPUT"),
        panel("fx_back_stereodelay", 464, 275, RGB, Accent::Violet, "STEREO DELAY", "LEFT|FEEDBACK|RIGHT"),
        panel("fx_back_stereospread", 500, 216, PAL, Accent::Violet, "STEREO SPREAD", "LOW|SPREAD|HIGH"),
        panel("fx_back_grumbel", 327, 405, RGB, Accent::Red, "GRUMBEL", "FILTER|MODULATION|OUTPUT"),
        panel("fx_back_tapedelay", 298, 225, RGB, Accent::Violet, "TAPE DELAY", "DELAY|FILTER"),
        panel("fx_back_tremolo", 322, 290, RGB, Accent::Violet, "TREMOLO", "RATE|DEPTH|PHASE"),

        strip("fx_button_01", 79, 131, RGBA, Accent::Teal, "led", 5),
        strip("fx_button_02", 94, 476, RGBA, Accent::Green, "symbols", 19),
        strip("fx_button_03", 76, 249, RGBA, Accent::Violet, "notes", 8),
        strip("fx_button_04", 109, 113, RGBA, Accent::Amber, "clipmodes", 4),
        strip("fx_button_05", 43, 15, RGB, Accent::Green, "led", 1),
        strip("fx_button_06", 40, 6, RGB, Accent::Green, "bar", 1),
        strip("fx_button_07", 61, 7, RGB, Accent::Red, "bar", 1),
        strip("fx_button_08", 124, 81, RGBA, Accent::Blue, "numbers", 4),
        strip("fx_button_09", 37, 13, RGBA, Accent::Green, "lamp", 1),
        strip("fx_button_10", 46, 16, RGBA, Accent::Amber, "led", 1),
        strip("fx_button_11", 244, 33, RGB, Accent::Teal, "wide", 1),
        strip("fx_button_12", 85, 111, RGBA, Accent::Violet, "numbers", 5),

        graph("fx_graph_about", 758, 21, RGBA, Accent::Teal, G::Banner, "TESSARYN EFFECT LIBRARY"),
        graph("fx_graph_bitcrusher", 139, 119, RGBA, Accent::Amber, G::Transfer),
        graph("fx_graph_channel_eq", 449, 162, RGBA, Accent::Green, G::Frequency),
        graph("fx_graph_clipdistortion", 86, 86, RGBA, Accent::Amber, G::Transfer),
        graph("fx_graph_compressor", 114, 104, RGBA, Accent::Teal, G::Transfer),
        graph("fx_graph_deesser_01", 152, 84, RGBA, Accent::Teal, G::UpperFrequency),
        graph("fx_graph_deesser_02", 152, 84, RGBA, Accent::Amber, G::UpperFrequency),
        graph("fx_graph_hushwell", 128, 215, RGBA, Accent::Blue, G::Frequency),
        simple("fx_graph_disable_01", 74, 73, RGBA, K::Disabled, Accent::Neutral, 0),
        simple("fx_graph_disable_02", 74, 73, RGBA, K::Disabled, Accent::Neutral, 1),
        simple("fx_graph_disable_03", 144, 25, RGBA, K::Disabled, Accent::Neutral, 2),
        simple("fx_graph_dot", 19, 8, RGBA, K::Dot, Accent::Teal),
        graph("fx_graph_ensemble", 149, 148, RGBA, Accent::Violet, G::Polar),
        graph("fx_graph_torvelle", 147, 86, RGBA, Accent::Teal, G::Time),
        graph("fx_graph_brindel", 434, 96, RGBA, Accent::Blue, G::Time),
        graph("fx_graph_exciter", 151, 99, RGBA, Accent::Amber, G::Frequency),
        graph("fx_graph_expander", 114, 104, RGBA, Accent::Teal, G::Transfer),
        graph("fx_graph_broskeq", 376, 101, RGBA, Accent::Green, G::Frequency),
        graph("fx_graph_ambrekverb", 150, 102, RGBA, Accent::Blue, G::Time),
        simple("fx_graph_lfennick", 48, 238, RGBA, K::Meter, Accent::Teal, 1),
        simple("fx_graph_rfennick", 48, 238, RGBA, K::Meter, Accent::Teal, 2),
        simple("fx_graph_levelmeter", 14, 217, RGB, K::Meter, Accent::Green, 0),
        graph("fx_graph_solvetta_01", 193, 191, RGBA, Accent::Teal, G::Bands),
        graph("fx_graph_solvetta_02", 193, 191, RGBA, Accent::Amber, G::Transfer),
        graph("fx_graph_overdrive", 64, 64, RGBA, Accent::Red, G::Transfer),
        graph("fx_graph_phasedistortion", 102, 102, RGBA, Accent::Amber, G::Polar),
        graph("fx_graph_kelborverb", 175, 121, RGBA, Accent::Blue, G::Time),
        graph("fx_graph_varnetverb", 172, 150, RGBA, Accent::Blue, G::Time),
        graph("fx_graph_varnetverb2", 172, 150, RGBA, Accent::Violet, G::Time),
        graph("fx_graph_spectralgate", 150, 98, RGBA, Accent::Blue, G::Frequency),
        graph("fx_graph_spectralgate_01", 152, 100, RGB, Accent::Blue, G::Frequency),
        graph("fx_graph_spectralgate_02", 152, 200, RGBA, Accent::Blue, G::Bands),
        graph("fx_graph_spectralgate_03", 152, 100, RGBA, Accent::Teal, G::Time),
        graph("fx_graph_stereospread", 274, 151, RGBA, Accent::Violet, G::Polar),
        graph("fx_graph_grumbel", 158, 149, RGBA, Accent::Red, G::Frequency),
        graph("fx_graph_tremolo", 228, 150, RGBA, Accent::Violet, G::Time),

        simple("fx_horiz_01_00", 144, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 0),
        simple("fx_horiz_02_00", 144, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 1),
        simple("fx_horiz_03_00", 144, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 2),
        simple("fx_horiz_04_00", 165, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 0),
        simple("fx_horiz_05_00", 294, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 0),
        simple("fx_horiz_06_00", 294, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 1),

        simple("fx_rad_01_00", 74, 73, RGBA, K::Knob, Accent::Teal, 0),
        simple("fx_rad_02_00", 64, 64, RGBA, K::Knob, Accent::Teal, 1),
        simple("fx_rad_03_00", 74, 73, RGBA, K::Knob, Accent::Violet, 2),
        simple("fx_rad_04_00", 87, 87, RGBA, K::Knob, Accent::Amber, 3),
        simple("fx_rad_05_00", 107, 107, RGBA, K::Knob, Accent::Violet, 4),

        simple("fx_thumb_01_00", 25, 25, RGBA, K::Thumb, Accent::Neutral, 1),
        simple("fx_thumb_02_00", 25, 25, RGBA, K::Thumb, Accent::Neutral, 2),
        simple("fx_thumb_03_00", 25, 28, RGBA, K::Thumb, Accent::Teal, 3),
        simple("fx_thumb_04_00", 25, 28, RGBA, K::Thumb, Accent::Amber, 4),
        simple("fx_thumb_05_00", 58, 30, RGBA, K::Thumb, Accent::Teal, 5),
        simple("fx_thumb_06_00", 57, 29, RGBA, K::Thumb, Accent::Teal, 6),
        simple("fx_thumb_07_00", 54, 30, RGBA, K::Thumb, Accent::Amber, 7),
        simple("fx_thumb_08_00", 54, 30, RGBA, K::Thumb, Accent::Amber, 8),
        simple("fx_thumb_09_00", 25, 25, RGBA, K::Thumb, Accent::Teal, 9),
        simple("fx_thumb_10_00", 25, 25, RGBA, K::Thumb, Accent::Amber, 10),

        simple("fx_vert_01_00", 25, 125, RGBA, K::VerticalTrack, Accent::Neutral, 0),
        simple("fx_vert_02_00", 25, 115, RGBA, K::VerticalTrack, Accent::Neutral, 1),
        simple("fx_vert_03_00", 8, 137, RGBA, K::VerticalTrack, Accent::Neutral, 2),

        simple("fx_b_01_13", 12, 4, RGB, K::ClipLight, Accent::Red, 0),
        simple("fx_b_03_13", 12, 4, RGB, K::ClipLight, Accent::Red, 1),
        simple("fx_tremolo_blende", 12, 95, RGB, K::Cover),

        simple("su_15100", 150, 143, RGB, K::SetupTile, Accent::Teal, 0),
        simple("su_15101", 150, 143, RGB, K::SetupTile, Accent::Amber, 1),
        simple("su_15102", 150, 143, RGB, K::SetupTile, Accent::Violet, 2),
        simple("su_15103", 150, 143, RGB, K::SetupTile, Accent::Blue, 3),
        simple("su_15104", 150, 143, RGB, K::SetupTile, Accent::Green, 4),
        simple("su_15105", 150, 143, RGB, K::SetupTile, Accent::Red, 5),
        simple("su_15106", 150, 143, RGB, K::SetupTile, Accent::Teal, 6),
        simple("su_15107", 150, 143, RGB, K::SetupTile, Accent::Amber, 7),
        simple("su_15108", 150, 143, RGB, K::SetupTile, Accent::Violet, 8),
        simple("su_15109", 150, 143, RGB, K::SetupTile, Accent::Blue, 9),
        simple("su_15110", 150, 143, RGB, K::SetupTile, Accent::Green, 10),
        simple("su_15111", 150, 143, RGB, K::SetupTile, Accent::Red, 11),
        simple("su_back_01", 150, 25, RGB, K::SetupBar, Accent::Teal, 0),
        simple("su_thumb_01", 25, 25, RGBA, K::Thumb, Accent::Teal, 1),
        simple("su_thumb_02", 24, 24, RGBA, K::Thumb, Accent::Amber, 9),
        simple("su_vert_01", 150, 34, RGB, K::SetupBar, Accent::Teal, 1),
        simple("su_vert_02", 144, 25, RGBA, K::HorizontalTrack, Accent::Neutral, 2),
    };
}

} // namespace

// Returns the table with fx_back_autofilter at index 0 and the remaining entries in ascending name
// order. With the present rows, fx_b_01_13 follows at index 1 and su_vert_02 comes last.
std::vector<ImageSpec> ImageInventory::tableOrder()
{
    std::vector<ImageSpec> images = inventory();
    // Finds the pinned entry by name, not by position, so its row may move within the table. The
    // comparison is exact and case-sensitive.
    auto first = std::find_if(images.begin(), images.end(),
        [](const ImageSpec& s) { return std::strcmp(s.name, "fx_back_autofilter") == 0; });
    // The swap dereferences the iterator just found, so the entry must exist; end() would be
    // invalid here. When the entry is already in front, it swaps with itself and nothing changes.
    // The row displaced from the front lands in the range that is sorted next, so its temporary
    // place does not matter.
    std::iter_swap(images.begin(), first);
    // Starting at begin() + 1 keeps the pinned entry out of the sort; otherwise it would fall in
    // among the other backgrounds. strcmp compares bytes, so an underscore sorts before lower-case
    // letters and fx_b_03_13 precedes fx_back_about. A name that is the start of another comes
    // first, as with fx_graph_varnetverb and fx_graph_varnetverb2. std::sort is not stable, so two
    // equal names would have no defined order between them.
    std::sort(images.begin() + 1, images.end(),
        [](const ImageSpec& a, const ImageSpec& b) { return std::strcmp(a.name, b.name) < 0; });
    return images;
}

} // namespace qivart
