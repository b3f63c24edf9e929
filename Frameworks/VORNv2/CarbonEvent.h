#pragma once
// An event as the audio-unit views receive it: the class and kind of the
// classic desktop's event manager, the mouse location in window coordinates
// and, for keys, the character. The views' handlers get these from Qt's events.
#include "Audio/CoreAudioTypes.h"

struct CarbonEvent {
    enum : UInt32 {
        kClassMouse = FourCharCode("mous"),
        kClassWindow = FourCharCode("wind"),
        kClassControl = FourCharCode("cntl"),
        kClassKeyboard = FourCharCode("keyb"),
    };
    enum : UInt32 {
        kMouseDown = 1,
        kMouseUp = 2,
        kMouseDragged = 6,
        kWindowUpdate = 1,
        kWindowDrawContent = 2,
        kWindowActivated = 5,
        kWindowResizeCompleted = 29,
        kWindowDragCompleted = 31,
        kWindowClickContentRgn = 37,
        kWindowClose = 72,
        kWindowClosed = 73,
        kControlHit = 1,
        kControlClick = 13,
        kControlValueFieldChanged = 151,
        kRawKeyDown = 1,
    };
    // Window coordinates count the classic title bar above the content.
    static constexpr Float32 kTitleBarHeight = 16.0f;

    struct Type {
        UInt32 eventClass;
        UInt32 kind;
        bool operator==(const Type&) const = default;
    };

    Type type;
    Float32 x = 0.0f;
    Float32 y = 0.0f;
    UInt8 character = 0;
};

// What a handler answers for an event it leaves to others.
inline constexpr OSStatus eventNotHandledErr = -9874;
