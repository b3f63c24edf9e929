// BasicTimeline: how audio sections are drawn. A section's frame is made of themed pieces, one
// per repeat of a loop, with dark strokes where a loop starts and ends on a repeat boundary;
// its waveform comes from the source's peaks and repeats with the loop; its file name runs
// along the top.
#include <QFontMetricsF>
#include <cmath>

#include "Document/AudioSection.h"
#include "Document/LoopModel.h"
#include "Dravune/DrvThemeDrawing.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Plinthe/Support/LoopPreferences.h"
#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"
#include "Verdanel/Recording/Timeline/BasicTimelineCoordinator.h"
#include "Verdanel/Recording/Timeline/Rows/BasicTimelineRow.h"
#include "Verdanel/Recording/Timeline/SectionFramePieces.h"
#include "Verdanel/VerdanelAppearance.h"
#include "Verdanel/VerdanelTheme.h"

namespace {

// The offline look is chosen first, so an offline source shows it inside a pattern instance too.
const LoopTextAttributes& nameAttributes(const AudioSource& source, const PatternInstance* pattern)
{
    if (source.offline())
        return LoopAudioSectionOfflineNameAttributes;
    return pattern ? LoopGhostedAudioSectionNameAttributes : LoopAudioSectionNameAttributes;
}

// The source's length in beats as a section plays it: a one-shot lasts its seconds at the
// song's tempo.
double sourceBeats(const AudioSection& section, const AudioSource& source, const LoopModel* model)
{
    // Without a model there is no tempo to convert with; the 0 beats returned make fillSection
    // draw nothing.
    if (section.mode() == 0)
        return model ? model->secondsToBeats(source.lengthInSeconds()) : 0.0;
    return source.lengthInBeats();
}

} // namespace

// The row gives the vertical extent and the section's beats the horizontal one. The offset is in
// beats and shifts both ends, so the same section can be laid out at another place in the song.
ui::Rect BasicTimeline::frameForSection(const AudioSection* section, const BasicTimelineRow* row, double offset) const
{
    FOUNDATION_REQUIRE(section);
    ui::Rect frame = row->frame();
    if (m_hasSectionSelection) {
        // Below the selection bar and its divider.
        frame.y += kBasicSelectionBarHeight;
        frame.height -= kBasicSelectionBarHeight + 1.0f;
    }
    // Each edge is rounded by itself and the width is their difference, so sections that meet at a
    // beat share an edge. On whole pixels, edges at 10.4 and 20.6 become 10 and 21, a width of 11;
    // rounding the length of 10.2 would give 10 and leave a gap.
    const float x0 = ui::roundToPixel(beatsToHorizontalOffset(section->position() + offset));
    const float x1 = ui::roundToPixel(beatsToHorizontalOffset(section->endPosition() + offset));
    frame.x = x0;
    frame.width = x1 - x0;
    return frame;
}

ui::Rect BasicTimeline::visibleFrameForSection(
    const AudioSection* section, const BasicTimelineRow* row, double offset) const
{
    return ui::intersectionRect(frameForSection(section, row, offset), m_verticalScrollFrame);
}

void BasicTimeline::drawSection(
    ui::Canvas& canvas, AudioSection* section, const BasicTimelineRow* row, PatternInstance* pattern, double offset)
{
    const ui::Rect frame = frameForSection(section, row, offset);
    const ui::Rect visible = visibleFrameForSection(section, row, offset);
    // Across, the part in view; down, the whole section.
    const ui::Rect rect { visible.x, frame.y, visible.width, frame.height };
    // The frame goes first because its pieces cover the area that the name and the waveform are
    // then drawn on.
    frameSection(canvas, section, rect, pattern, offset);
    // The name gets the full frame and not the part in view, so its place and its shortening do
    // not change while the section scrolls.
    drawTruncatedSectionName(canvas, section, frame, pattern, offset);
    // The waveform leaves one pixel at either side and 12 at the top, where the name runs: a
    // rectangle of 100 by 40 leaves 98 by 28.
    const ui::Rect waveform { rect.x + 1.0f, rect.y + 12.0f, rect.width - 2.0f, rect.height - 12.0f };
    if (!m_model || !m_model->useMiniViewForZoom())
        fillSection(canvas, section, waveform, pattern, offset);
}

void BasicTimeline::frameSection(
    ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance*, double offset)
{
    FOUNDATION_REQUIRE(section);
    AudioSource* source = section->audioSource();
    // A section without a source is still framed, with a source length of 0 beats.
    const SectionFramePieces frame(*this,
        SectionFramePieces::Section { section->position() + offset, section->duration(), section->offset(),
            section->mode() == 0, source ? source->lengthInBeats() : 0.0, section->selected() },
        rect);
    const QColor dark = toQColor(LoopSectionDarkFrameColor);
    // A narrow section becomes one filled and outlined box, and the themed pieces and boundary
    // strokes are skipped.
    if (frame.isNarrow()) {
        const QColor fill
            = toQColor(section->selected() ? LoopSectionSelectedFillColor : LoopSectionUnselectedFillColor);
        canvas.fillRect(frame.narrowRect(), fill);
        canvas.frameRect(frame.narrowRect(), dark);
        return;
    }
    for (const SectionFramePieces::Piece& piece : frame.pieces())
        DrawNinePartElement(canvas, piece.rect, VerdanelTheme::theme(), piece.atom, true, 1.0f, 0);
    if (frame.hasStartStroke())
        canvas.strokeLine(ui::Point { frame.left(), frame.top() + 5.0f },
            ui::Point { frame.left(), frame.bottom() - 4.0f }, dark, 1.0f);
    if (frame.hasEndStroke())
        canvas.strokeLine(ui::Point { frame.right(), frame.top() + 5.0f },
            ui::Point { frame.right(), frame.bottom() - 4.0f }, dark, 1.0f);
}

// Converts the source's length and the section's offset to pixels, then takes one of two ways. A
// source wider than the view is imaged just for the part showing; a shorter one is imaged whole
// once and composited for each repeat. Lengths that cannot be divided by return before the
// graphics state is saved, and both ways restore it.
void BasicTimeline::fillSection(
    ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance*, double positionOffset)
{
    FOUNDATION_REQUIRE(section);
    AudioSource* source = section->audioSource();
    if (!source)
        return;
    const double start = section->position() + positionOffset;
    const bool oneShot = section->mode() == 0;
    const double beats = sourceBeats(*section, *source, m_model);
    const float opacity = LoopWaveformOpacity;
    const bool playing = m_coordinator && m_coordinator->isPlaying();
    ui::Rect w = rect;
    // The side insets can leave a very narrow section with no width or a negative one.
    if (w.width < 1.0f)
        w.width = 1.0f;
    const std::uint64_t frames = source->lengthInFrames();
    // Nothing to show, and nothing to divide by.
    if (!(beats > 0.0) || !std::isfinite(beats) || frames == 0)
        return;
    // An offset of a whole repeat or more shows as the same part of the source.
    double sourceOffset = section->offset();
    // In a source of 4 beats, an offset of 9 becomes 9 - 2 * 4 = 1, and -1 becomes -1 + 4 = 3. An
    // offset that is not finite counts as 0.
    if (!(sourceOffset >= 0.0 && sourceOffset < beats))
        sourceOffset = std::isfinite(sourceOffset) ? sourceOffset - std::floor(sourceOffset / beats) * beats : 0.0;

    const float loopPx = durationToPixels(beats);
    float offPx = durationToPixels(sourceOffset);
    // An offset just short of a whole repeat can round to the same float as the repeat, which
    // would leave a first repeat of no width.
    if (offPx == loopPx)
        offPx = 0.0f;
    if (!(loopPx > 0.0f) || !(loopPx - offPx > 0.0f))
        return;
    const float framesPerPixel = static_cast<float>(frames) / loopPx;
    const float framesPerBeat = static_cast<float>(frames) / static_cast<float>(beats);
    // Dividing by the shortened first repeat errs towards too many: 250 pixels with repeats of 100
    // and an offset of 50 give 5. The loop below also stops at the right edge.
    int count = static_cast<int>(std::ceil(w.width / (loopPx - offPx)));

    canvas.saveGraphicsState();
    canvas.clipToRect(w);
    // Images hang from this point: their bottom-left corner on it.
    ui::Point anchor { w.x, w.y + w.height };
    // Source and target rectangles have the same size, so an image or a part of it is placed
    // without scaling. Subtracting the height puts its bottom on the anchor.
    const auto composite = [&](const QImage& image, ui::Point at, std::optional<ui::Rect> part) {
        if (image.isNull())
            return;
        const ui::Size size = ui::Canvas::sizeOf(image);
        const ui::Rect from = part.value_or(ui::Rect { 0.0f, 0.0f, size.width, size.height });
        canvas.drawImage(image, ui::Rect { at.x, at.y - from.height, from.width, from.height }, part, opacity,
            ui::CompositeOperation::SourceOver);
    };

    if (loopPx > bounds().width) {
        // A long source: only the frames under the rectangle are imaged.
        const float viewBeat = static_cast<float>(horizontalOffsetToBeats(0.0f));
        // The first frame in view. With the view at beat 6, a start at 2, an offset of 1 and 24000
        // frames per beat, it is (6 - 2 + 1) * 24000 = 120000.
        const double first
            = start < viewBeat ? (viewBeat - start + sourceOffset) * framesPerBeat : sourceOffset * framesPerBeat;
        // The remainder brings a position in a later repeat back into the source: 120000 of 96000
        // frames becomes 24000. Negative or non-finite values become 0 before the conversion to
        // unsigned.
        const std::uint64_t f = (std::isfinite(first) && first > 0.0 ? static_cast<std::uint64_t>(first) : 0) % frames;
        const float span = w.width * framesPerPixel;
        if ((static_cast<float>(f) + span) / static_cast<float>(frames) > 1.0f) {
            // The part in view runs past the source's end: the rest, a pixel, then its start.
            const float w1 = static_cast<float>(frames - f) / framesPerPixel;
            composite(m_waveformImages.image(*source, w1, w.height, f, frames, playing), anchor, std::nullopt);
            const float w2 = w.width - w1 - 1.0f;
            // The second width can fall below zero once the separating pixel is taken off, and a
            // negative float must not be converted to an unsigned integer.
            const auto to = static_cast<std::uint64_t>(std::max(0.0f, w2 * framesPerPixel));
            composite(m_waveformImages.image(*source, w2, w.height, 0, std::min(to, frames), playing),
                ui::Point { anchor.x + w1 + 1.0f, anchor.y }, std::nullopt);
        } else if (ui::intersectsRect(
                       ui::Rect { anchor.x, anchor.y - w.height, w.width + 1.0f, w.height }, m_drawRect)) {
            const std::uint64_t to = std::min(f + static_cast<std::uint64_t>(span), frames);
            // The image is asked for one pixel wider than the rectangle, and the clip set above
            // trims the surplus.
            composite(m_waveformImages.image(*source, w.width + 1.0f, w.height, f, to, playing), anchor, std::nullopt);
        }
        canvas.restoreGraphicsState();
        return;
    }

    // A short source: one picture of the whole source, composited once per repeat in view.
    const QImage image = m_waveformImages.image(*source, loopPx, w.height);
    // The rectangle was cut to the view, so for a section that starts left of it the anchor goes
    // back to the real start; otherwise the picture would slide along with the view's edge.
    if (start < m_leftPosition) {
        anchor.x = std::floor(beatsToHorizontalOffset(start));
        if (!oneShot)
            anchor.x = SectionFramePieces::skipRepeatsLeftOf(anchor.x, loopPx, 0.0f);
        // Counted again from the moved anchor: a width of 300, an anchor at -50 and repeats of 100
        // give 4.
        count = static_cast<int>(std::ceil(std::floor(w.width - anchor.x) / loopPx));
    }
    if (!image.isNull()) {
        const ui::Size size = ui::Canvas::sizeOf(image);
        for (int i = 0; i <= count && anchor.x < ui::maxX(w); ++i) {
            // Just the first picture drawn can lack its beginning; those after it show the whole
            // source.
            const bool cut = i == 0 && offPx != 0.0f;
            // A repeat outside the area being redrawn is skipped, but the anchor still moves on,
            // so later ones keep their places.
            if (ui::intersectsRect(ui::Rect { anchor.x, anchor.y - size.height, size.width, size.height }, m_drawRect))
                composite(image, anchor,
                    cut ? std::optional(ui::Rect { offPx, 0.0f, size.width - offPx, size.height }) : std::nullopt);
            if (oneShot)
                break;
            // The cut repeat takes up less room: with repeats of 100 and an offset of 30, the
            // second starts 70 pixels after the first.
            anchor.x += cut ? loopPx - offPx : loopPx;
        }
    }
    canvas.restoreGraphicsState();
}

void BasicTimeline::drawTruncatedSectionName(
    ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance* pattern, double)
{
    AudioSource* source = section ? section->audioSource() : nullptr;
    // The inset below takes 3 pixels from either side, so a width of 6 or less leaves no room for
    // text.
    if (!source || !(rect.width > 6.0f))
        return;
    const ui::Rect r = ui::insetRect(rect, 3.0f, 1.0f);
    const ui::TextAttributes attributes = toTextAttributes(nameAttributes(*source, pattern));
    const QString name = QFontMetricsF(attributes.font())
                             .elidedText(QString::fromStdString(source->fileString(0)), Qt::ElideRight, r.width);
    if (name.isEmpty())
        return;
    canvas.saveGraphicsState();
    canvas.clipToRect(r);
    canvas.drawText(name, ui::Point { r.x, r.y }, attributes);
    canvas.restoreGraphicsState();
}

// Draws the name in full and lets the rectangle clip it, where drawTruncatedSectionName shortens
// it with an ellipsis.
void BasicTimeline::drawSectionName(
    ui::Canvas& canvas, AudioSection* section, const ui::Rect& rect, PatternInstance* pattern, double offset)
{
    AudioSource* source = section ? section->audioSource() : nullptr;
    if (!source)
        return;
    ui::Point origin { rect.x + 3.0f, rect.y + 1.0f };
    // For a section that starts left of the view, the name is placed from the section's real
    // start, so it scrolls out with it instead of sticking to the edge.
    if (section->position() + offset < m_leftPosition)
        origin.x = ui::roundToPixel(beatsToHorizontalOffset(section->position() + offset)) + 3.0f;
    const ui::TextAttributes attributes = toTextAttributes(nameAttributes(*source, pattern));
    const QString name = QString::fromStdString(source->fileString(0));
    // A label width of -1 means not yet measured. The result is kept in the source and shared by
    // its sections, so it holds until something sets it back to -1.
    if (source->labelWidth() == -1.0f)
        source->setLabelWidth(attributes.widthOfString(name));
    const float width = source->labelWidth();
    // Skips the drawing when the text lies wholly left or right of the area being redrawn.
    if (!(m_drawRect.x <= origin.x + width && origin.x <= ui::maxX(m_drawRect)))
        return;
    canvas.saveGraphicsState();
    canvas.clipToRect(rect);
    canvas.drawText(name, origin, attributes);
    canvas.restoreGraphicsState();
}

// Follows the section's width on screen in three ranges. With a preferred margin of 5, a section
// of 10 pixels gets 3, one of 30 gets 5 and one of 120 gets 12. The ranges meet without a jump,
// apart from the rounding down: 15 / 3 and 50 / 10 are both 5.
float BasicTimeline::growMarginWidth(const AudioSection* section) const
{
    FOUNDATION_REQUIRE(section);
    const float pixels = durationToPixels(section->duration());
    const float margin = LoopPreferences::floatForKey(LoopAudioSectionGrowMarginKey);
    // A third of the width means that margins at both ends would still leave at least as much
    // between them.
    if (pixels < 3.0f * margin)
        return std::floor(pixels / 3.0f);
    // The margin grows with a wide section but stops at 20 pixels, reached at a width of 200.
    if (pixels > 10.0f * margin)
        return std::min(pixels / 10.0f, 20.0f);
    return margin;
}
