/*
 * Turns RGB triples into a palette and one index per pixel in up to two stages. The first collects
 * the distinct colours and, if they fit, returns them as the palette in ascending order. Otherwise
 * the pixels are binned in a histogram, the fullest bins become palette entries, and each pixel
 * takes the entry nearest to it.
 */
#include "PaletteQuantizer.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace qivart {

namespace {

uint32_t pack(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t(r) << 16) | (uint32_t(g) << 8) | b; }

} // namespace

std::vector<PaletteQuantizer::Rgb> PaletteQuantizer::quantize(
    const std::vector<uint8_t>& rgb, std::vector<uint8_t>& indices)
{
    size_t count = rgb.size() / 3;
    indices.assign(count, 0);

    // An ordered map keeps the palette order independent of hashing.
    std::map<uint32_t, uint32_t> exact;
    // Stops as soon as a 257th colour appears, since one more than fits already rules out the
    // exact palette.
    for (size_t i = 0; i < count && exact.size() <= 256; ++i)
        ++exact[pack(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])];

    std::vector<Rgb> palette;
    if (exact.size() <= 256) {
        std::unordered_map<uint32_t, uint8_t> slot;
        for (const auto& [colour, uses] : exact) {
            slot[colour] = static_cast<uint8_t>(palette.size());
            palette.push_back({ uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour) });
        }
        for (size_t i = 0; i < count; ++i)
            indices[i] = slot[pack(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])];
        return palette;
    }

    struct Bucket {
        uint64_t uses = 0, r = 0, g = 0, b = 0;
        uint32_t key = 0;
    };
    std::vector<Bucket> buckets(32768);
    for (size_t i = 0; i < count; ++i) {
        // Keeps the top five bits of each channel: (200, 100, 50) becomes 25, 12, 6 and so key 25
        // * 1024 + 12 * 32 + 6 = 25990.
        uint32_t key = (uint32_t(rgb[3 * i] >> 3) << 10) | (uint32_t(rgb[3 * i + 1] >> 3) << 5) | (rgb[3 * i + 2] >> 3);
        Bucket& bucket = buckets[key];
        bucket.key = key;
        ++bucket.uses;
        bucket.r += rgb[3 * i];
        bucket.g += rgb[3 * i + 1];
        bucket.b += rgb[3 * i + 2];
    }
    // Ties go to the lower key so that equal counts give a fixed palette order.
    std::stable_sort(buckets.begin(), buckets.end(),
        [](const Bucket& a, const Bucket& b) { return a.uses > b.uses || (a.uses == b.uses && a.key < b.key); });
    for (const Bucket& bucket : buckets) {
        if (bucket.uses == 0 || palette.size() == 256)
            break;
        // Adding half the count rounds the mean: a sum of 301 over 2 pixels gives 151, not 150.
        palette.push_back({ uint8_t((bucket.r + bucket.uses / 2) / bucket.uses),
            uint8_t((bucket.g + bucket.uses / 2) / bucket.uses), uint8_t((bucket.b + bucket.uses / 2) / bucket.uses) });
    }

    std::unordered_map<uint32_t, uint8_t> nearest;
    for (size_t i = 0; i < count; ++i) {
        uint32_t colour = pack(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        auto found = nearest.find(colour);
        if (found == nearest.end()) {
            int best = 0;
            int bestDistance = 1 << 30;
            for (size_t p = 0; p < palette.size(); ++p) {
                int dr = int(palette[p][0]) - rgb[3 * i], dg = int(palette[p][1]) - rgb[3 * i + 1],
                    db = int(palette[p][2]) - rgb[3 * i + 2];
                int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
                // The strict comparison leaves a tie with the earlier entry, which stands for at
                // least as many pixels.
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = static_cast<int>(p);
                }
            }
            found = nearest.emplace(colour, static_cast<uint8_t>(best)).first;
        }
        indices[i] = found->second;
    }
    return palette;
}

} // namespace qivart
