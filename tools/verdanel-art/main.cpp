// verdanel-art OUTPUT_FOLDER: writes the timeline's art into OUTPUT_FOLDER as NAME.png (one
// pixel per point) and NAME@2x.png (two), for the library's Resources folder.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "ArtPainter.h"

namespace {

// One picture to write: its file stem, its size in points, and a drawing that is handed this same
// size at both densities.
struct Art {
    std::string name;
    QSizeF size;
    std::function<void(QPainter&, QSizeF)> draw;
};

// Draws the picture afresh at each scale instead of enlarging a bitmap, so the larger one keeps
// sharp edges. It stops at the first file that cannot be saved and leaves those already written in
// place.
bool write(const Art& art, const std::filesystem::path& folder)
{
    for (int scale : { 1, 2 }) {
        // The bitmap grows with the scale, so 11 by 10 points become 22 by 20 pixels at scale 2.
        // toSize rounds to whole pixels.
        QImage image((art.size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised memory, and shapes such as the markers leave
        // pixels untouched, so it has to be cleared first.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.scale(scale, scale);
            art.draw(painter, art.size);
        }
        const std::string file = art.name + (scale == 2 ? "@2x" : "") + ".png";
        if (!image.save(QString::fromStdString((folder / file).string()), "PNG")) {
            std::fprintf(stderr, "verdanel-art: cannot write %s\n", (folder / file).string().c_str());
            return false;
        }
    }
    return true;
}

// Returns a drawing that divides its size evenly into cells: 40 by 100 with 2 columns and 5 rows
// gives cells of 20 by 20. An entry's size has to fit its counts, or the glyphs come out
// stretched. The arguments are captured by value because the drawing outlives this call.
std::function<void(QPainter&, QSizeF)> strip(int columns, int rows, art::Glyph first)
{
    return [=](QPainter& p, QSizeF size) {
        art::glyphStrip(p, QSizeF(size.width() / columns, size.height() / rows), columns, rows, first);
    };
}

// Fixes the flags now and leaves painter and size for later. The defaults give a framed piece with
// radius 6; small lowers the radius to 3.
std::function<void(QPainter&, QSizeF)> section(bool left, bool right, bool small = false, bool edge = true)
{
    return [=](QPainter& p, QSizeF size) { art::section(p, size, left, right, small, edge); };
}

// Lists the pictures in the order they are written. Lambdas that use cell or markerOutline copy
// them, since they run after this function has returned. Each name becomes a file name, so
// renaming an entry renames its two files.
std::vector<Art> catalogue()
{
    using art::Glyph;
    const QSizeF cell(20, 20);
    const QSizeF piece(24, 24);
    const QColor markerOutline(70, 78, 94);
    return {
        // Timeline pictures.
        { "playhead", QSizeF(11, 10), [](QPainter& p, QSizeF s) { art::playhead(p, s); } },
        { "EndOfPatternMarker", QSizeF(9, 7), [](QPainter& p, QSizeF s) { art::endOfPattern(p, s); } },
        { "markerred", QSizeF(11, 12),
            [](QPainter& p, QSizeF s) { art::marker(p, s, QColor(214, 52, 46), QColor(120, 22, 20)); } },
        { "markerclear", QSizeF(11, 12),
            [=](QPainter& p, QSizeF s) { art::marker(p, s, QColor(236, 238, 242), markerOutline); } },
        { "markerclear_pressed", QSizeF(11, 12),
            [](QPainter& p, QSizeF s) { art::marker(p, s, QColor(255, 214, 120), QColor(150, 96, 16)); } },
        { "markerblue", QSizeF(11, 12),
            [](QPainter& p, QSizeF s) { art::marker(p, s, QColor(86, 140, 226), QColor(30, 60, 120)); } },
        { "markerblue_pressed", QSizeF(11, 12),
            [](QPainter& p, QSizeF s) { art::marker(p, s, QColor(255, 170, 60), QColor(150, 80, 10)); } },

        // The icon of a loop file in the search results: a page with a wave on it.
        { "searchresults", QSizeF(16, 16), [](QPainter& p, QSizeF s) { art::loopFileIcon(p, s); } },

        // Theme assets; layered artwork ships flattened, under its stem.
        { "KXQ_GlyphsTrackHeaderAll", QSizeF(cell.width() * 2, cell.height() * 5), strip(2, 5, Glyph::Speaker) },
        { "KXQ_GlyphsTransport", QSizeF(cell.width(), cell.height() * 8), strip(1, 8, Glyph::Play) },
        { "KXQ_TimelineControls", QSizeF(cell.width(), cell.height() * 4), strip(1, 4, Glyph::Plus) },
        { "KXQ_EnvelopeBack_9pce", QSizeF(18, 18),
            [](QPainter& p, QSizeF s) {
                art::panel(p, s, QColor(196, 209, 230), QColor(176, 192, 220), QColor(110, 124, 150), 4);
            } },
        { "KXQ_EnvelopeBackActive_9pce", QSizeF(18, 18),
            [](QPainter& p, QSizeF s) {
                art::panel(p, s, QColor(160, 190, 238), QColor(128, 166, 226), QColor(60, 90, 150), 4);
            } },
        { "KXQ_SectionRounded", piece, section(true, true) },
        { "KXQ_SectionRoundedNoEdge", piece, section(true, true, false, false) },
        { "KXQ_SectionNotRounded", piece, section(false, false) },
        { "KXQ_SectionLeftOne", piece, section(true, false, true) },
        { "KXQ_SectionRoundedLeftOpen", piece, section(true, false, false, false) },
        { "KXQ_SectionRoundedLeft", piece, section(true, false) },
        { "KXQ_SectionRoundedRight", piece, section(false, true) },
        { "KXQ_SectionRoundedLeftSmall", piece, section(true, false, true) },
        { "KXQ_SectionRoundedRightSmall", piece, section(false, true, true) },
        { "KXQ_SectionRightOne", piece, section(false, true, true) },
        { "KXQ_DiscMPBar_FillNoAnim", QSizeF(30, 10),
            [](QPainter& p, QSizeF s) {
                art::panel(p, s, QColor(120, 170, 240), QColor(60, 116, 210), QColor(40, 80, 160), 4);
            } },
        { "KXQ_DiscMPBar_Bckgrnd", QSizeF(30, 10),
            [](QPainter& p, QSizeF s) {
                art::panel(p, s, QColor(200, 204, 210), QColor(226, 229, 234), QColor(130, 136, 148), 4);
            } },
        { "KXQ_InstrumentDD_Well", piece, [](QPainter& p, QSizeF s) { art::well(p, s); } },
        { "KXQ_GlyphsMM_ColumnsButtons", QSizeF(cell.width(), cell.height() * 2),
            [=](QPainter& p, QSizeF) {
                // Placed by hand because strip cannot produce this pair: Plus follows Columns in
                // its cycle, and Buttons is outside it. The size argument is ignored, so the
                // entry's 20 by 40 has to match these two cells.
                art::glyph(p, QRectF(QPointF(0, 0), cell), Glyph::Columns, QColor(40, 44, 52));
                art::glyph(p, QRectF(QPointF(0, cell.height()), cell), Glyph::Buttons, QColor(40, 44, 52));
            } },
        { "KXQ_MiniViewBase_Sandwich", piece,
            [](QPainter& p, QSizeF s) {
                art::panel(p, s, QColor(214, 218, 226), QColor(184, 190, 202), QColor(128, 134, 148), 3);
            } },
        { "KXQ_MiniViewGlare_Sandwich", piece,
            [](QPainter& p, QSizeF s) {
                // The white fades from alpha 120 at the top to 0 at the bottom, so whatever lies
                // beneath shows through.
                art::panel(p, s, QColor(255, 255, 255, 120), QColor(255, 255, 255, 0), QColor(255, 255, 255, 60), 3);
            } },
        { "KXQ_GlyphsBtnRnd25_Recording", QSizeF(25 * 2, 25 * 2), strip(2, 2, Glyph::Record) },
        { "KXQ_GlyphsMultitakeTransport", QSizeF(cell.width(), cell.height() * 3), strip(1, 3, Glyph::Play) },
        { "KXQ_GlyphsBtnRnd21_AudioOn_Mute", QSizeF(21 * 2, 21), strip(2, 1, Glyph::Speaker) },
        { "KXQ_MetalTexture545x77", QSizeF(545, 77), [](QPainter& p, QSizeF s) { art::metal(p, s); } },
        { "KXQ_GlyphsMM_Computer", cell, strip(1, 1, Glyph::Computer) },
        { "KXQ_GlyphsMM_Home", cell, strip(1, 1, Glyph::Home) },
    };
}

} // namespace

// Exits with 2 for wrong usage, 1 when a picture cannot be written and 0 on success.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: verdanel-art OUTPUT_FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    // With an error code argument this call reports failure without throwing. A folder that could
    // not be created then shows up as a failed save in write, which prints the path and ends the
    // run with 1.
    std::filesystem::create_directories(folder, error);
    for (const Art& art : catalogue())
        if (!write(art, folder))
            return 1;
    return 0;
}
