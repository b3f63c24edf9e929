/*
 * Works out, in the constructor alone, which rectangles make up a section's frame and which atom
 * each one carries; afterwards the accessors only read the result. Pixel edges are settled first,
 * then narrow sections, one-shots or sources without a usable length, and very dense loops each
 * return early. The remaining loops are cut from left to right: the rest of the source after the
 * offset, the whole repeats, then the remainder. The stroke flags are adjusted along the way, so a
 * later piece can overrule what an earlier one said about the end.
 */
#include "Verdanel/Recording/Timeline/SectionFramePieces.h"

#include <algorithm>
#include <cmath>

#include "Verdanel/Recording/Timeline/BasicTimeline.h"
#include "Verdanel/Recording/Timeline/BasicTimelineConstants.h"

namespace {

// Narrower sections get a plain rectangle; denser loops one piece for all their repeats.
constexpr float kNarrowestPieces = 10.0f;
// Whole repeats beyond any screen: ends the loop for absurd geometry.
constexpr int kMostRepeats = 100000;

std::uint32_t selectedAtom(std::uint32_t atom)
{
    switch (atom) {
    case kSectionAtom:
        return kSectionSelectedAtom;
    case kSectionNotRoundAtom:
        return kSectionNotRoundSelectedAtom;
    case kSectionLeftAtom:
        return kSectionLeftSelectedAtom;
    case kSectionRightAtom:
        return kSectionRightSelectedAtom;
    default:
        return atom;
    }
}

bool isWhole(double value) { return std::isfinite(value) && value == std::trunc(value); }

} // namespace

// With left 0, step 10 and target 35, k is ceil(3.5) - 1 = 3 and the result 30, whose next repeat
// at 40 reaches the target. A target of exactly 30 gives 20.
float SectionFramePieces::skipRepeatsLeftOf(float left, float step, float target)
{
    // The negated comparisons also catch NaN, so an unusable step returns left unchanged.
    if (!(step > 0.0f) || !std::isfinite(step) || !(left + step < target))
        return left;
    const double k = std::max(0.0, std::ceil((double(target) - left) / step) - 1.0);
    float skipped = static_cast<float>(left + k * step);
    // Rounding to float can leave the jump a step short or too far; these two loops correct it, at
    // most four steps each way.
    for (int budget = 4; budget > 0 && skipped + step < target; --budget)
        skipped += step;
    for (int budget = 4; budget > 0 && skipped >= target && skipped - step >= left; --budget)
        skipped -= step;
    return skipped;
}

SectionFramePieces::SectionFramePieces(const BasicTimeline& timeline, const Section& s, const ui::Rect& rect)
{
    float left = std::trunc(rect.x);
    float right = std::trunc(rect.x + rect.width);
    // The half pixels put the lines on pixel centres: y 10 and height 20 give top 10.5 and bottom
    // 30.5.
    const float top = std::trunc(rect.y) + 0.5f;
    const float bottom = std::trunc(rect.y + rect.height + 1.0f) - 0.5f;
    m_top = top;
    m_bottom = bottom;
    // Captures by reference, so it stores the edges as they stand on return, after any shift
    // below.
    const auto done = [&] {
        m_left = left;
        m_right = right;
    };

    if (right - left < kNarrowestPieces) {
        m_narrow = true;
        m_narrowRect = ui::Rect { rect.x, rect.y + 1.0f, rect.width, rect.height };
        done();
        return;
    }
    // The rounded ends of a section that goes on beyond the drawn area lie outside it.
    if (s.start < timeline.leftDrawPosition())
        left -= 6.0f;
    if (s.start + s.duration > timeline.rightDrawPosition())
        right += 6.0f;

    const double beats = s.sourceBeats;
    if (s.oneShot || !(beats > 0.0) || !std::isfinite(beats)) {
        addPiece(std::trunc(left), std::trunc(right - left) + 1.0f, kSectionNotRoundAtom, s.selected);
        done();
        return;
    }

    const float loopPx = timeline.durationToPixels(beats);
    float first = 0.0f;
    // An offset leaves only the rest of the source for the first piece. At 10 pixels a beat, 4
    // source beats and an offset of 1 give loopPx 40 and first 30; a section from 0 to 100 then
    // has 1.75 repeats: one whole one from 30, and a remainder drawn from 69.
    if (s.offset != 0.0)
        first = std::round(timeline.durationToPixels(beats - s.offset));
    float repeats = (right - left - first) / loopPx;
    if (s.offset != 0.0 && repeats < 0.0f)
        repeats = 0.0f;
    if (s.start < timeline.leftDrawPosition()) {
        // Repeats stay where the section's real start puts them.
        left = std::round(timeline.beatsToHorizontalOffset(s.start)) + 0.5f;
        left = skipRepeatsLeftOf(left, loopPx, timeline.beatsToHorizontalOffset(timeline.leftDrawPosition()));
        repeats = (right - left - first) / loopPx;
    }

    // Written as a negation so that a NaN width ends here too, before the repeats divided by it
    // are used.
    if (!(loopPx >= kNarrowestPieces)) {
        addPiece(std::trunc(left), std::trunc(right) - std::trunc(left), kSectionAtom, s.selected);
        m_startStroke = m_endStroke = true;
        done();
        return;
    }

    m_startStroke = m_endStroke = true;
    if (first != 0.0f) {
        const float width = std::trunc(std::min(std::trunc(first), right - left));
        // With 4 source beats, offset 1 and duration 2, the section ends at beat 3 of the source,
        // so both its ends are cut and neither gets a stroke.
        const bool insideFirstRepeat = s.offset + s.duration < beats;
        addPiece(std::trunc(left), width, insideFirstRepeat ? kSectionNotRoundAtom : kSectionRightAtom, s.selected);
        if (insideFirstRepeat)
            m_endStroke = false;
        m_startStroke = false;
    }

    // Clamped before the cast, because converting a float outside the range of int is undefined; a
    // negative count becomes 0.
    const int whole = std::isfinite(repeats) ? static_cast<int>(std::clamp(repeats, 0.0f, float(kMostRepeats))) : 0;
    for (int i = 0; i < whole; ++i) {
        // Both edges are computed from the repeat's index instead of adding up widths, so
        // truncation errors don't accumulate. The extra pixel of width overlaps the next piece.
        const float a = std::trunc(left + float(i) * loopPx + first);
        const float b = std::trunc(left + float(i + 1) * loopPx + first);
        float width = b - a + 1.0f;
        if (a + width >= right - 2.0f)
            width = std::trunc(right - a);
        addPiece(a, width, kSectionAtom, s.selected);
        m_endStroke = true;
    }

    const bool lastIsWhole = repeats == std::trunc(repeats) && first == 0.0f;
    if (repeats > 0.0f && !lastIsWhole) {
        const float rest = (right - left) - float(whole) * loopPx - first;
        if (rest > 1.0f && rest > std::min(std::trunc(rect.width * 0.5f), 3.0f)) {
            const float x = left + float(whole) * loopPx + first - 1.0f;
            // Offset 1 and duration 7 over 4 source beats make 8 / 4 = 2, a whole number: the last
            // piece is closed and gets the end stroke.
            const bool endsOnBoundary = isWhole((s.duration + s.offset) / beats);
            addPiece(x, right - x, endsOnBoundary ? kSectionAtom : kSectionLeftAtom, s.selected);
            m_endStroke = endsOnBoundary;
        }
    }
    done();
}

void SectionFramePieces::addPiece(float x, float width, std::uint32_t atom, bool selected)
{
    m_pieces.push_back(
        Piece { ui::Rect { x, m_top + 1.0f, width, m_bottom - m_top }, selected ? selectedAtom(atom) : atom });
}
