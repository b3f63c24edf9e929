#pragma once

namespace qivart {

// PNG colour types used by the image table, all at 8 bits per sample.
enum class PixelFormat : unsigned char { Rgb = 2, Palette = 3, Rgba = 6 };

} // namespace qivart
