#pragma once
// Lays an image along a length: the ends (caps) keep their size and the middle
// stretches, so one track image serves faders of any length.
#include <QImage>

// A copy of the image stretched to `length` along x (horizontal) or y.
QImage GStretchAlong(const QImage& image, long length, bool horizontal);
