#pragma once
// Fader laws of the gain sliders: a slider position from 0 to 1 and decibels.
// The taper is quadratic in amplitude (40·log10 of the position) with +6 dB at
// the top, so that the useful range gets most of the travel.

inline constexpr float kTaperTopGainDb = 6.0f;
inline constexpr float kTaperSilenceDb = -96.0f;

// Position (0 to 1) to decibels; 0 and below give kTaperSilenceDb.
float taperGain(float position);
// Decibels to position, clamped to 0 to 1; the inverse of taperGain.
float untaperGain(float decibels);

// The same law without decibels: a linear control value (0 to 1) to the
// squared value that drives an amplitude, and back.
float linearToNonlinear(float value);
float nonlinearToLinear(float value);
