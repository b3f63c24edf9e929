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
        kMouseDown = 1, // also sent again, at the new point, while the mouse is dragged
        kMouseUp = 2,
        kKeyDown = 3, // message: character code in the low byte
        kKeyUp = 4,
        kAutoKey = 5,
        kUpdate = 6,
        kActivate = 8,
        kSettingsChanged = 0x4008,
        kMouseWheel = 0x4010, // message: signed steps, positive away from the user
    };
    // Modifier bits.
    enum : std::uint16_t {
        kCmdKey = 0x0100,
        kShiftKey = 0x0200,
        kOptionKey = 0x0800,
        kControlKey = 0x1000,
    };
    // Character codes of the keys that move values and focus.
    enum : std::uint8_t {
        kHomeChar = 0x01,
        kEnterChar = 0x03,
        kEndChar = 0x04,
        kBackspaceChar = 0x08,
        kTabChar = 0x09,
        kPageUpChar = 0x0B,
        kPageDownChar = 0x0C,
        kReturnChar = 0x0D,
        kEscapeChar = 0x1B,
        kLeftArrowChar = 0x1C,
        kRightArrowChar = 0x1D,
        kUpArrowChar = 0x1E,
        kDownArrowChar = 0x1F,
        kDeleteChar = 0x7F,
    };
};

// Ticks of 1/60 s since an arbitrary start, from the monotonic clock.
std::uint32_t GTickCount();
