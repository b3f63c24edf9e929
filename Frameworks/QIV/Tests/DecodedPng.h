#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A PNG stream decoded with libpng: its header fields and its pixels expanded to RGBA.
struct DecodedPng {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = -1;
    // Bytes libpng consumed; a complete stream ends exactly at the IEND chunk.
    size_t bytesRead = 0;
    std::vector<uint8_t> rgba;

    static DecodedPng decode(const uint8_t* data, size_t size);

    const uint8_t* pixel(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};
