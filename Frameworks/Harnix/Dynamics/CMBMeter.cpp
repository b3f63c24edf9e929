/*
 * Maps a decibel level to the compressor shell's meter height, scaled to 188.
 */
#include "Harnix/Dynamics/CMBMeter.h"

#include "Harnix/Dynamics/CMBCompressorShell.h"

float CMBMeter::DBtoPixel(float dB) { return CMBCompressorShell::MeterHeight(dB, 188.0f); }
