// How audio sections are drawn: the themed pieces of their frames (one per repeat of a loop),
// the strokes at a loop's ends, the waveform of a real file repeated with the loop, and the
// file name, checked piece by piece and through recorded drawing.
#include <gtest/gtest.h>

#include "Foundation/NotificationCenter.h"
#include "Plinthe/Peaks/PeaksManager.h"
#include "TestSupport/TemporaryDirectory.h"
#include "UI/Drawing/RecordingCanvas.h"
#include "Verdanel/Recording/Timeline/Rows/BasicAudioSectionRow.h"
#include "Verdanel/Recording/Timeline/SectionFramePieces.h"
#include "Verdanel/Tests/TimelineFixture.h"
#include "Verdanel/Tests/TimelineLoopFiles.h"
#include "Verdanel/VerdanelAppearance.h"

using namespace timelinetest;
using Kind = ui::RecordingCanvas::Kind;
using Op = ui::RecordingCanvas::Operation;

namespace {

struct Piece {
    float x, width;
    std::uint32_t atom;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& piece)
{
    return out << "(" << piece.x << ", " << piece.width << ", " << std::hex << piece.atom << std::dec << ")";
}

// The beats of the area being drawn are the timeline's, taken at the start of every drawing.
void drawArea(BasicTimeline& timeline, const ui::Rect& area)
{
    ui::RecordingCanvas canvas;
    timeline.drawRect(canvas, area);
}

// A section of the 10-pixels-per-beat timeline below, drawn into its frame (x from its beats,
// 50 pixels high from y 10), cut up as the frame drawing would cut it.
SectionFramePieces cut(BasicTimeline& t, double start, double duration, double offset = 0.0, double beats = 4.0,
    bool oneShot = false, bool selected = false)
{
    const float x0 = std::round(t.beatsToHorizontalOffset(start));
    const float x1 = std::round(t.beatsToHorizontalOffset(start + duration));
    return SectionFramePieces(t, { start, duration, offset, oneShot, beats, selected }, { x0, 10, x1 - x0, 50 });
}

std::vector<Piece> piecesOf(const SectionFramePieces& frame)
{
    std::vector<Piece> pieces;
    for (const auto& piece : frame.pieces()) {
        EXPECT_EQ(piece.rect.y, 11.5f);
        EXPECT_EQ(piece.rect.height, 50.0f);
        pieces.push_back({ piece.rect.x, piece.rect.width, piece.atom });
    }
    return pieces;
}

TEST(SectionFrame, CutsLoopsIntoRepeatsAndMarksWholeEndsWithStrokes)
{
    TimelineFixture f(400, 100, 1, 0.0, 10.0f);
    BasicTimeline& t = *f.timeline;
    drawArea(t, t.bounds());
    const struct {
        const char* what;
        double start, duration, offset, beats;
        bool oneShot;
        std::vector<Piece> pieces;
        bool startStroke, endStroke;
    } cases[] = {
        { "one-shot: one piece", 1, 8, 0, 4, true, { { 10, 81, kSectionNotRoundAtom } }, false, false },
        { "source of 0 beats", 1, 8, 0, 0, false, { { 10, 81, kSectionNotRoundAtom } }, false, false },
        { "three whole repeats", 1, 12, 0, 4, false,
            { { 10, 41, kSectionAtom }, { 50, 41, kSectionAtom }, { 90, 40, kSectionAtom } }, true, true },
        { "offset half a repeat, two repeats long", 1, 8, 2, 4, false,
            { { 10, 20, kSectionRightAtom }, { 30, 41, kSectionAtom }, { 69, 21, kSectionLeftAtom } }, false, false },
        { "inside one repeat", 1, 2, 1, 4, false, { { 10, 20, kSectionNotRoundAtom } }, false, false },
        { "a last piece of 3 pixels is dropped", 1, 8.3, 0, 4, false,
            { { 10, 41, kSectionAtom }, { 50, 43, kSectionAtom } }, true, true },
        { "a last piece of 4 pixels is cut", 1, 8.4, 0, 4, false,
            { { 10, 41, kSectionAtom }, { 50, 41, kSectionAtom }, { 89, 5, kSectionLeftAtom } }, true, false },
        { "repeats under 10 pixels: one piece", 1, 12, 0.2, 0.5, false, { { 10, 120, kSectionAtom } }, true, true },
    };
    for (const auto& c : cases) {
        const SectionFramePieces frame = cut(t, c.start, c.duration, c.offset, c.beats, c.oneShot);
        ASSERT_FALSE(frame.isNarrow()) << c.what;
        EXPECT_EQ(piecesOf(frame), c.pieces) << c.what;
        EXPECT_EQ(frame.hasStartStroke(), c.startStroke) << c.what;
        EXPECT_EQ(frame.hasEndStroke(), c.endStroke) << c.what;
    }
    const SectionFramePieces whole = cut(t, 1, 12);
    EXPECT_EQ(whole.left(), 10.0f);
    EXPECT_EQ(whole.right(), 130.0f);

    // Narrower than 10 pixels, whatever the mode: a plain rectangle.
    for (const bool oneShot : { false, true }) {
        const SectionFramePieces narrow = cut(t, 1, 0.9, 0, 4, oneShot);
        EXPECT_TRUE(narrow.isNarrow());
        EXPECT_EQ(narrow.narrowRect(), (ui::Rect { 10, 11, 9, 50 }));
        EXPECT_TRUE(narrow.pieces().empty());
    }
    // Selected: the same pieces in their selected forms.
    EXPECT_EQ(piecesOf(cut(t, 1, 8, 2, 4, false, true)),
        (std::vector<Piece> { { 10, 20, kSectionRightSelectedAtom }, { 30, 41, kSectionSelectedAtom },
            { 69, 21, kSectionLeftSelectedAtom } }));
}

TEST(SectionFrame, APartialRedrawKeepsTheRepeatsWhereTheSectionsStartPutsThem)
{
    TimelineFixture f(400, 100, 1, 0.0, 10.0f);
    BasicTimeline& t = *f.timeline;
    drawArea(t, t.bounds());
    const std::vector<Piece> full = piecesOf(cut(t, 1, 12));
    // Redrawing from x 60 on: repeats left of it are skipped, the others stay in place.
    drawArea(t, ui::Rect { 60, 0, 340, 100 });
    const SectionFramePieces partial = cut(t, 1, 12);
    const std::vector<Piece> pieces = piecesOf(partial);
    ASSERT_EQ(pieces.size(), 2u);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_NEAR(pieces[i].x, full[i + 1].x, 0.5f);
        EXPECT_NEAR(pieces[i].x + pieces[i].width, full[i + 1].x + full[i + 1].width, 0.5f);
        EXPECT_EQ(pieces[i].atom, full[i + 1].atom);
    }
    // A one-shot going on left of the drawn area has its rounded end moved 6 pixels further out.
    const SectionFramePieces oneShot = cut(t, 1, 12, 0, 4, true);
    EXPECT_EQ(piecesOf(oneShot), (std::vector<Piece> { { 4, 127, kSectionNotRoundAtom } }));
    // Far to the left the skipping is counted, not stepped through.
    EXPECT_EQ(SectionFramePieces::skipRepeatsLeftOf(-1.0e9f, 40.0f, 60.0f), 40.0f);
    EXPECT_EQ(SectionFramePieces::skipRepeatsLeftOf(30.0f, 40.0f, 60.0f), 30.0f);
}

// The themed pieces a drawing made: each nine-part element draws its top row first, so a piece
// starts wherever an image on the pieces' top line follows one below it.
struct DrawnPiece {
    ui::Rect rect;
    QString image;
    bool tinted = false;
};

std::vector<DrawnPiece> drawnPieces(const ui::RecordingCanvas& canvas)
{
    std::vector<DrawnPiece> pieces;
    float top = 0.0f;
    bool onTop = false;
    for (const Op& op : canvas.operations()) {
        if (op.kind == Kind::Fill && op.operation == ui::CompositeOperation::SourceAtop && !pieces.empty()) {
            pieces.back().tinted = true;
            continue;
        }
        if (op.kind != Kind::Image || !op.imageName.startsWith(QStringLiteral("KXQ_Section")))
            continue;
        if (pieces.empty() || (op.rect.y == top && !onTop) || op.imageName != pieces.back().image) {
            pieces.push_back({ op.rect, op.imageName });
            top = op.rect.y;
        } else {
            pieces.back().rect = ui::unionRect(pieces.back().rect, op.rect);
        }
        onTop = op.rect.y == top;
    }
    return pieces;
}

TEST(SectionDrawing, DrawsEachPieceWithItsArtAndTheStrokesInTheDarkFrameColour)
{
    TimelineFixture f(400, 100, 1, 0.0, 10.0f);
    AudioSection* section = f.addSection(0, 1.0, 8.0);
    section->setOffset(2.0);
    BasicTimeline& t = *f.timeline;
    const BasicTimelineRow* row = t.rowInstanceRows()[0];
    ui::RecordingCanvas canvas;
    t.drawRect(canvas, t.bounds());
    canvas.clear();
    t.frameSection(canvas, section, t.frameForSection(section, row, 0.0), nullptr, 0.0);
    const auto pieces = drawnPieces(canvas);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].image, QStringLiteral("KXQ_SectionRoundedRight"));
    EXPECT_EQ(pieces[1].image, QStringLiteral("KXQ_SectionRounded"));
    EXPECT_EQ(pieces[2].image, QStringLiteral("KXQ_SectionRoundedLeft"));
    EXPECT_EQ(pieces[1].rect.x, 30.0f);
    EXPECT_EQ(pieces[1].rect.width, 41.0f);
    EXPECT_FALSE(pieces[1].tinted);
    EXPECT_TRUE(canvas.operationsOfKind(Kind::Line).empty());

    // Whole repeats from offset 0: the loop's ends are stroked; selected pieces are tinted.
    section->setOffset(0.0);
    section->setSelected(true);
    canvas.clear();
    t.frameSection(canvas, section, t.frameForSection(section, row, 0.0), nullptr, 0.0);
    for (const auto& piece : drawnPieces(canvas)) {
        EXPECT_EQ(piece.image, QStringLiteral("KXQ_SectionRounded"));
        EXPECT_TRUE(piece.tinted);
    }
    const auto strokes = canvas.operationsOfKind(Kind::Line);
    ASSERT_EQ(strokes.size(), 2u);
    const ui::Rect frame = t.frameForSection(section, row, 0.0);
    EXPECT_EQ(strokes[0].from, (ui::Point { 10, std::trunc(frame.y) + 5.5f }));
    EXPECT_EQ(strokes[0].to, (ui::Point { 10, std::trunc(frame.y + frame.height + 1) - 4.5f }));
    EXPECT_EQ(strokes[1].from.x, 90.0f);
    EXPECT_EQ(strokes[0].color, toQColor(LoopSectionDarkFrameColor));

    // Too narrow for pieces: filled and framed in the section colours.
    section->setDuration(0.5);
    canvas.clear();
    t.frameSection(canvas, section, t.frameForSection(section, row, 0.0), nullptr, 0.0);
    ASSERT_EQ(canvas.operations().size(), 2u);
    EXPECT_EQ(canvas.operations()[0].color, toQColor(LoopSectionSelectedFillColor));
    EXPECT_EQ(canvas.operations()[1].kind, Kind::Frame);
    EXPECT_EQ(canvas.operations()[1].color, toQColor(LoopSectionDarkFrameColor));
}

TEST(SectionDrawing, SitsBelowTheSelectionBarWithItsNameOnTopAndItsWaveformBelow)
{
    TimelineFixture f(400, 100, 1, 0.0, 10.0f);
    AudioSection* section = f.addSection(0, 1.0, 12.0);
    BasicTimeline& t = *f.timeline;
    const BasicTimelineRow* row = t.rowInstanceRows()[0];
    EXPECT_EQ(t.frameForSection(section, row, 0.0), (ui::Rect { 10, 7, 120, 92 }));
    EXPECT_EQ(t.frameForSection(section, row, 2.5), (ui::Rect { 35, 7, 120, 92 }));
    t.setHasSectionSelection(false);
    EXPECT_EQ(t.frameForSection(section, row, 0.0), (ui::Rect { 10, 0, 120, 100 }));
    t.setHasSectionSelection(true);
    EXPECT_EQ(reasonOf([&] { t.frameForSection(nullptr, row, 0.0); }), "Invalid parameter not satisfying: section");

    ui::RecordingCanvas canvas;
    t.drawRect(canvas, t.bounds());
    const auto texts = canvas.operationsOfKind(Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, QStringLiteral("Beat.aif"));
    EXPECT_EQ(texts[0].rect.x, 13.0f);
    EXPECT_EQ(texts[0].rect.y, 8.0f);
    EXPECT_EQ(texts[0].clip, (ui::Rect { 13, 8, 114, 90 }));

    // A name on a frame of 6 pixels or less is left out; a narrow one is shortened.
    canvas.clear();
    t.drawTruncatedSectionName(canvas, section, ui::Rect { 10, 7, 6, 92 }, nullptr, 0.0);
    EXPECT_TRUE(canvas.operations().empty());
    t.drawTruncatedSectionName(canvas, section, ui::Rect { 10, 7, 30, 92 }, nullptr, 0.0);
    const auto shortened = canvas.operationsOfKind(Kind::Text);
    ASSERT_EQ(shortened.size(), 1u);
    EXPECT_TRUE(shortened[0].text.endsWith(QChar(0x2026))) << shortened[0].text.toStdString();

    // The whole name keeps its measured width in the source, and stays in view when the
    // section starts left of it.
    AudioSource* source = section->audioSource();
    EXPECT_EQ(source->labelWidth(), -1.0f);
    canvas.clear();
    t.drawSectionName(canvas, section, t.frameForSection(section, row, 0.0), nullptr, 0.0);
    EXPECT_GT(source->labelWidth(), 0.0f);
    ASSERT_EQ(canvas.operationsOfKind(Kind::Text).size(), 1u);
    EXPECT_EQ(canvas.operationsOfKind(Kind::Text)[0].rect.x, 13.0f);
}

TEST(SectionDrawing, TheGrowMarginFollowsTheSectionsWidth)
{
    PreferenceOverride margin(LoopAudioSectionGrowMarginKey, 12.0f);
    TimelineFixture f(400, 100, 1, 0.0, 10.0f);
    AudioSection* section = f.addSection(0, 0.0, 1.0);
    for (const auto& [pixels, expected] : { std::pair { 30.0, 10.0f }, std::pair { 60.0, 12.0f }, { 300.0, 20.0f } }) {
        section->setDuration(pixels / 10.0);
        EXPECT_EQ(f.timeline->growMarginWidth(section), expected) << pixels;
    }
}

// A song with one row holding a section of a real two-second loop file of four beats, whose
// peaks have been made.
struct WaveformFixture : TimelineFixture {
    testsupport::TemporaryDirectory folder;
    Ref<AudioSource> source;
    Ref<AudioSection> section;

    explicit WaveformFixture(float pixelsPerBeat, double position, double duration, double offset = 0.0)
        : TimelineFixture(400, 100, 1, 0.0, pixelsPerBeat)
    {
        writeLoopFile(folder / "Groove.aif", 2.0, 4);
        source = loopSourceWithPeaks(folder / "Groove.aif");
        section = AudioSection::create(source.get(), position, duration);
        section->setOffset(offset);
        pattern->rowInstanceAtIndex(0)->addObject(section.get());
        timeline->bindToPattern(pattern);
    }

    // The waveform pictures a drawing of the whole view composited, in order.
    std::vector<Op> waveforms()
    {
        ui::RecordingCanvas canvas;
        timeline->drawRect(canvas, timeline->bounds());
        std::vector<Op> images;
        for (const Op& op : canvas.operationsOfKind(Kind::Image))
            if (op.imageName == QStringLiteral("waveform"))
                images.push_back(op);
        return images;
    }
};

TEST(SectionWaveform, AShortLoopsPictureRepeatsWithEveryRepeat)
{
    // 4 beats at 20 pixels per beat: 80 pixels a repeat. The waveform area starts a pixel in.
    WaveformFixture f(20.0f, 2.0, 12.0);
    const std::vector<Op> images = f.waveforms();
    ASSERT_EQ(images.size(), 3u);
    for (std::size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(images[i].rect.x, 41.0f + 80.0f * i);
        EXPECT_EQ(images[i].rect.width, 80.0f);
        EXPECT_EQ(images[i].rect.y, 19.0f);
        EXPECT_EQ(images[i].rect.height, 80.0f);
        EXPECT_FALSE(images[i].source);
        EXPECT_FLOAT_EQ(images[i].fraction, LoopWaveformOpacity);
        EXPECT_EQ(images[i].clip, (ui::Rect { 41, 19, 238, 80 }));
    }

    // From one beat into the source: the first picture starts there, the others at its start.
    f.section->setOffset(1.0);
    const std::vector<Op> offset = f.waveforms();
    ASSERT_EQ(offset.size(), 4u);
    EXPECT_EQ(offset[0].source, (ui::Rect { 20, 0, 60, 80 }));
    EXPECT_EQ(offset[0].rect, (ui::Rect { 41, 19, 60, 80 }));
    EXPECT_EQ(offset[1].rect.x, 101.0f);
    EXPECT_FALSE(offset[1].source);
    EXPECT_EQ(offset[3].rect.x, 261.0f);

    // A one-shot shows its source once, at the song's tempo.
    f.section->setOffset(0.0);
    f.section->setMode(0);
    EXPECT_EQ(f.waveforms().size(), 1u);

    // The small view of a song zoomed out vertically shows no waveforms.
    f.section->setMode(1);
    f.model->setVerticalZoomFactor(0.5f);
    EXPECT_TRUE(f.waveforms().empty());
}

TEST(SectionWaveform, ALongSourceImagesOnlyTheFramesInViewAcrossItsEnd)
{
    // 120 pixels per beat: a repeat is 480 pixels, wider than the view. The section starts three
    // beats into the source, so the source's end comes 120 pixels after its start.
    WaveformFixture f(120.0f, 2.0, 8.0, 3.0);
    const std::vector<Op> images = f.waveforms();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].rect, (ui::Rect { 241, 19, 120, 80 }));
    // A pixel of gap, then the source again from its first frame.
    EXPECT_EQ(images[1].rect.x, 362.0f);
    EXPECT_EQ(images[1].rect.width, 37.0f);

    // Within the source: one picture of the frames in view.
    f.section->setOffset(0.0);
    const std::vector<Op> within = f.waveforms();
    ASSERT_EQ(within.size(), 1u);
    EXPECT_EQ(within[0].rect, (ui::Rect { 241, 19, 159, 80 }));
    // Drawn again, it is the picture already made.
    const std::size_t kept = f.timeline->waveformImages().size();
    f.waveforms();
    EXPECT_EQ(f.timeline->waveformImages().size(), kept);
}

TEST(SectionWaveform, WithoutPeaksYetNothingIsImagedAndTheirArrivalRedrawsTheRows)
{
    TimelineFixture f(400, 200, 2, 0.0, 20.0f);
    testsupport::TemporaryDirectory folder;
    writeLoopFile(folder / "Fresh.aif", 2.0, 4);
    Ref<AudioSource> source
        = AudioSource::wrap(loop::IAudioSourceRef(new loop::CFileAudioSource(folder / "Fresh.aif")));
    Ref<AudioSection> section = AudioSection::create(source.get(), 0.0, 8.0);
    f.pattern->rowInstanceAtIndex(0)->addObject(section.get());
    f.timeline->bindToPattern(f.pattern);
    ui::RecordingCanvas canvas;
    f.timeline->drawRect(canvas, f.timeline->bounds());
    for (const Op& op : canvas.operationsOfKind(Kind::Image))
        EXPECT_NE(op.imageName, QStringLiteral("waveform"));
    // Asking for the picture set the peaks in the making, off the main thread.
    EXPECT_TRUE(source->peaksManager()->isMakingPeaks() || source->sourceRef()->getPeaks());

    f.timeline->displayIfNeeded();
    ASSERT_FALSE(f.timeline->needsDisplay());
    foundation::NotificationCenter::defaultCenter().post(LoopDidUpdateAudioWaveform, source.get());
    for (BasicAudioSectionRow* row : f.timeline->rowInstanceRows())
        EXPECT_TRUE(f.timeline->dirtyRegion().contains(ui::toQRectF(row->frame()).toRect()));
}

} // namespace
