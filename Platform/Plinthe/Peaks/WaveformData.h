#pragma once
// What a waveform picture shows: for every pixel column, the smallest and the
// largest sample of each channel in the frames under that column. The user
// interface turns it into an image; this layer only measures.
#include <cstdint>
#include <vector>

struct WaveformData {
    std::uint32_t columns = 0;
    float height = 0.0f;
    std::uint32_t channels = 0;
    std::uint64_t firstFrame = 0;
    std::uint64_t endFrame = 0; // excluded
    // Channel-major: channel c, column x at [c * columns + x]; full scale is ±1.
    std::vector<float> minimums;
    std::vector<float> maximums;

    bool isEmpty() const { return columns == 0 || channels == 0; }
};
