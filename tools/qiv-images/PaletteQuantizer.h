#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace qivart {

// Reduces opaque RGB pixels to at most 256 colours: exact when the image has few colours,
// otherwise the most used colours of a 5-bit-per-channel histogram, each pixel mapped to the
// nearest entry.
class PaletteQuantizer {
public:
    using Rgb = std::array<uint8_t, 3>;

    // rgb holds width*height triples; indices receives one palette index per pixel.
    static std::vector<Rgb> quantize(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& indices);
};

} // namespace qivart
