#pragma once
// The multi-take window's rules that need no window: the zoom control's law between its value
// and the timeline's pixels per beat, the snap pop-up's tags and the grid, the name a saved take
// is offered under, and whether a selection take is longer than the loop. Main thread; no widgets.
#include <string>

#include "Verdanel/Recording/SecondRange.h"

namespace multitake {

inline constexpr double kMinimumPixelsPerBeat = 1.0;
inline constexpr double kBreakpointPixelsPerBeat = 256.0;
inline constexpr double kMaximumPixelsPerBeat = 5040.0;
inline constexpr double kExtremePixelsPerBeat = 11025.0;
inline constexpr double kShallowTaper = 16.0;
inline constexpr double kDeepTaper = 32.0;
inline constexpr double kBreakpoint = 0.5;

// A taper from 0..1 to 0..1 that gives the low end most of the travel; the two are exact inverses.
double linearToNonlinear(double taper, double value);
double nonlinearToLinear(double taper, double value);

// The zoom control (0 to 1; 0 is the closest view) and the timeline's pixels per beat.
double pixelsPerBeatForZoomValue(double zoomValue);
double zoomValueForPixelsPerBeat(double pixelsPerBeat);

// The snap pop-up's tag t means a grid of 1/t beat; -1 means none (quantization 0).
double quantizationForSnapTag(int tag);
int snapTagForQuantization(double quantization);

// The file name the save panel suggests: the name field's text, a blank, the take's name.
std::string suggestedTakeFileName(const std::string& recordingName, const std::string& takeName);

// Whether a take is longer than the loop, compared in whole milliseconds.
bool isLongerThanLoop(SecondRange take, double loopSeconds);

} // namespace multitake
