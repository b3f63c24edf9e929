#pragma once
// One channel buffer as the framework hands it to a kernel.
#include <cstdint>

struct SDXfer {
    float* samples = nullptr;
    std::int32_t reserved = 0;
    std::int32_t stride = 1; // in samples
    std::int32_t frames = 0;
    std::int32_t kind = kPlain;
    float gain = 1.0f;

    enum : std::int32_t { kPlain = 5 };
};

// The wrapper's per-channel record has the same layout and is passed as is.
using CACDCBuffer = SDXfer;
