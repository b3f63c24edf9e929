#pragma once
// How an audio section's frame is cut into themed pieces: one per repeat of a loop (rounded
// where a repeat starts or ends inside the section, cut where the section starts or ends
// inside a repeat), one piece for one-shots and for loops too dense to show their repeats, a
// plain rectangle for sections too narrow for any piece, and the dark strokes that mark where
// a loop section starts and ends on a repeat boundary. Pure geometry: nothing is drawn here.
#include <cstdint>
#include <vector>

#include "UI/Drawing/Geometry.h"

class BasicTimeline;

class SectionFramePieces {
public:
    // A section as the frame needs it, in beats.
    struct Section {
        double start; // position plus the offset of a drag
        double duration;
        double offset; // into the source
        bool oneShot;
        double sourceBeats; // the source's length in beats
        bool selected;
    };
    struct Piece {
        ui::Rect rect;
        std::uint32_t atom;
    };

    // The section drawn into rect (its visible part across, its whole height down), with the
    // timeline's conversions and the beats of the area being drawn.
    SectionFramePieces(const BasicTimeline& timeline, const Section& section, const ui::Rect& rect);

    // The first of left, left + step, left + 2 step ... whose next one reaches target (left
    // itself when it does), found without stepping through every repeat on the way.
    static float skipRepeatsLeftOf(float left, float step, float target);

    // Too narrow for pieces: this rectangle is filled and framed instead.
    bool isNarrow() const { return m_narrow; }
    const ui::Rect& narrowRect() const { return m_narrowRect; }
    const std::vector<Piece>& pieces() const { return m_pieces; }
    bool hasStartStroke() const { return m_startStroke; }
    bool hasEndStroke() const { return m_endStroke; }
    // The strokes run down these lines, from top + 5 to bottom - 4.
    float left() const { return m_left; }
    float right() const { return m_right; }
    float top() const { return m_top; }
    float bottom() const { return m_bottom; }

private:
    void addPiece(float x, float width, std::uint32_t atom, bool selected);

    bool m_narrow = false;
    ui::Rect m_narrowRect;
    std::vector<Piece> m_pieces;
    bool m_startStroke = false;
    bool m_endStroke = false;
    float m_left = 0.0f;
    float m_right = 0.0f;
    float m_top = 0.0f;
    float m_bottom = 0.0f;
};
