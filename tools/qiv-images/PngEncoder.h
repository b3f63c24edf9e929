#pragma once

#include "Canvas.h"
#include "PixelFormat.h"

#include <cstdint>
#include <vector>

namespace qivart {

// Writes a canvas as a complete PNG stream: signature, IHDR, PLTE for palette images, one IDAT
// and IEND. No time, text or colour-profile chunks, and fixed compression settings, so the same
// pixels always give the same bytes.
class PngEncoder {
public:
    static std::vector<uint8_t> encode(const Canvas& canvas, PixelFormat format);

    // The 8-bit samples of one pixel as stored (alpha dropped for RGB).
    static void toBytes(const Colour& c, uint8_t out[4]);
};

} // namespace qivart
