#pragma once
// The classic platform event record that editors receive: kind, message, time
// in ticks, mouse position and modifier keys.
#include <cstdint>

struct GEventRecord {
    std::uint16_t what = 0;
    std::uint32_t message = 0;
    std::uint32_t when = 0;
    std::int16_t whereV = 0;
    std::int16_t whereH = 0;
    std::uint16_t modifiers = 0;

    enum : std::uint16_t {
        kNullEvent = 0,
        kMouseDown = 1,
        kMouseUp = 2,
        kUpdate = 6,
        kActivate = 8,
        kSettingsChanged = 0x4008,
    };
};

// Ticks of 1/60 s since an arbitrary start, from the monotonic clock.
std::uint32_t GTickCount();
