/*
 * Converts a canvas to a complete PNG in memory. Pixels become 8-bit samples row by row; the
 * palette format then passes them through the quantizer and keeps only the indices and the colour
 * list. Each row gets a leading filter byte, the rows are compressed as one zlib stream, and the
 * result is wrapped in length-prefixed, checksummed chunks in the order PNG requires.
 */
#include "PngEncoder.h"

#include "PaletteQuantizer.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <zlib.h>

namespace qivart {

namespace {

void putBigEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    putBigEndian32(out, static_cast<uint32_t>(data.size()));
    // The checksum covers the chunk type and data but not the length before them, which is why
    // start is taken after the length is written.
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    putBigEndian32(out, static_cast<uint32_t>(crc));
}

// Predicts a byte from its left, above and upper left neighbours by taking whichever lies closest
// to a + b - c. Ties go to a, then b, an order decoders share: for 10, 12, 10 the estimate is 12
// and b wins.
uint8_t paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// Filters every row with the filter whose output has the smallest sum of magnitudes, the usual
// heuristic for photographic rows; palette rows stay unfiltered as filters do not suit indices.
std::vector<uint8_t> filterRows(
    const std::vector<uint8_t>& raw, size_t rowBytes, size_t height, size_t bpp, bool adaptive)
{
    std::vector<uint8_t> out;
    out.reserve((rowBytes + 1) * height);
    std::vector<uint8_t> zero(rowBytes, 0), candidate(rowBytes), best(rowBytes);
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + y * rowBytes;
        const uint8_t* above = y ? raw.data() + (y - 1) * rowBytes : zero.data();
        int bestType = 0;
        uint64_t bestCost = UINT64_MAX;
        for (int type = 0; type < (adaptive ? 5 : 1); ++type) {
            uint64_t cost = 0;
            for (size_t i = 0; i < rowBytes; ++i) {
                // The first pixel of a row has no left neighbour and uses zero; stepping back by
                // bpp compares a red sample with a red one.
                int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
                uint8_t predicted = type == 0 ? 0
                    : type == 1               ? uint8_t(a)
                    : type == 2               ? uint8_t(b)
                    : type == 3               ? uint8_t((a + b) / 2)
                                              : paeth(a, b, c);
                // The difference wraps modulo 256, so 5 - 250 is stored as 11, and the decoder's
                // addition wraps back to 5.
                candidate[i] = uint8_t(row[i] - predicted);
                // Read as signed, a byte of 250 costs 6, so small steps down are as cheap as small
                // steps up.
                cost += static_cast<uint64_t>(std::abs(static_cast<int8_t>(candidate[i])));
            }
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
                best.swap(candidate);
            }
        }
        out.push_back(uint8_t(bestType));
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

std::vector<uint8_t> deflate(const std::vector<uint8_t>& data)
{
    // compress2 takes the buffer's capacity in bound and replaces it with the length written,
    // hence the resize afterwards.
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(bound);
    if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    out.resize(bound);
    return out;
}

} // namespace

void PngEncoder::toBytes(const Colour& c, uint8_t out[4])
{
    auto sample = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    out[0] = sample(c.r);
    out[1] = sample(c.g);
    out[2] = sample(c.b);
    out[3] = sample(c.a);
}

std::vector<uint8_t> PngEncoder::encode(const Canvas& canvas, PixelFormat format)
{
    size_t width = canvas.width(), height = canvas.height();
    // Palette images also start with three channels, because the quantizer reads RGB triples.
    size_t channels = format == PixelFormat::Rgba ? 4 : 3;
    std::vector<uint8_t> samples;
    samples.reserve(width * height * channels);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            uint8_t bytes[4];
            // Opaque formats show the colour over black where a painter left coverage below one.
            Colour c = canvas.at(int(x), int(y));
            if (format != PixelFormat::Rgba)
                c = Colour { c.r * c.a, c.g * c.a, c.b * c.a, 1 };
            toBytes(c, bytes);
            samples.insert(samples.end(), bytes, bytes + channels);
        }

    std::vector<uint8_t> palette;
    std::vector<uint8_t> rows;
    if (format == PixelFormat::Palette) {
        std::vector<uint8_t> indices;
        for (const auto& entry : PaletteQuantizer::quantize(samples, indices))
            palette.insert(palette.end(), entry.begin(), entry.end());
        rows = filterRows(indices, width, height, 1, false);
    } else {
        rows = filterRows(samples, width * channels, height, channels, true);
    }

    std::vector<uint8_t> out = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    std::vector<uint8_t> header;
    putBigEndian32(header, static_cast<uint32_t>(width));
    putBigEndian32(header, static_cast<uint32_t>(height));
    header.push_back(8);
    // The enum values are the PNG colour type codes, so the cast writes them directly; the three
    // zeros select deflate, the standard filter set and no interlacing.
    header.push_back(static_cast<uint8_t>(format));
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    putChunk(out, "IHDR", header);
    if (format == PixelFormat::Palette)
        putChunk(out, "PLTE", palette);
    putChunk(out, "IDAT", deflate(rows));
    putChunk(out, "IEND", {});
    return out;
}

} // namespace qivart
