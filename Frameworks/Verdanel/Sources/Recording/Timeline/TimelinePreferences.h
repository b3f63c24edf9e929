#pragma once
// The timeline's preferences, read so that a value no timeline can work with (a zoom of 0 or
// less, a zoom step that does not zoom, a negative scroll step) gives way to a usable one.
#include "Plinthe/Support/LoopPreferences.h"

class TimelinePreferences {
public:
    // The lowest zoom, above 0.
    static float minimumPixelsPerBeat();
    // The zoom of a timeline without a song, at least the lowest zoom.
    static float defaultPixelsPerBeat();
    static float defaultVerticalZoom();
    // Factors of one zoom step, above 1.
    static float horizontalZoomFactor();
    static float verticalZoomFactor();
    // Pixels of one scroller arrow click, not negative.
    static float horizontalArrowScrollAmount();
    static float verticalArrowScrollAmount();
    // Seconds between replays of a held drag, at least 10 ms.
    static double autoScrollRate();
};
