/*
 * Puts the band meters on the multiband shell's own decibel scale, 188 pixels high.
 */
#include "Harnix/Dynamics/Shells/CMBMeter.h"

#include "Harnix/Dynamics/Shells/CMBCompressorShell.h"

float CMBMeter::DBtoPixel(float dB) { return CMBCompressorShell::MeterHeight(dB, 188.0f); }
