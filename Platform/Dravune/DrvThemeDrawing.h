#pragma once
// Drawing theme elements onto a canvas.
//
// Slices: an asset image is a grid of equal slices, `columns` wide and `rows` high, numbered
// row by row. The part number picks the column (parts count from 1; 0 counts as 1) and the
// index the row, both wrapping around the grid.
//
// Nine-part elements: the slice is cut into three columns and three rows of thirds; corners
// keep their size, edges stretch along their length and the centre both ways, so a small
// rounded frame covers a rectangle of any size. Active atoms (state 0) are drawn tinted.
#include <cstdint>

#include "UI/Drawing/Canvas.h"

std::uint32_t NSDrvComputeSlice(std::uint32_t part, std::uint32_t index, std::uint32_t columns, std::uint32_t rows);

// Draws nothing when the theme or its asset is unknown. Views of this toolkit are flipped;
// an unflipped caller gets the element the same way up. flags is reserved and must be 0.
void DrawNinePartElement(ui::Canvas& canvas, const ui::Rect& rect, std::uint32_t theme, std::uint32_t atom,
    bool flipped, float opacity, std::uint32_t flags);

// The atom's slice (index 0) scaled to the rectangle.
void DrawThemeAtom(ui::Canvas& canvas, const ui::Rect& rect, std::uint32_t theme, std::uint32_t atom);
