#pragma once
// Readings the engine and its tracks take from their mixer chains alike: the
// summed tail time of an insert chain and the levels of a meter unit.
#include "Mixer/API/MixerAPI.h"

namespace loop {

// Seconds, summed over the chain's units; a unit that keeps no tail property counts as 0.
double insertChainTailTime(KVModuleChain* chain);

// Fills up to *ioCount levels in decibels from the meter unit's parameters and
// sets *ioCount to the number filled; without metering (or a unit) fills
// *ioCount zeros and leaves the count. A count below 1 throws countMessage.
void readMeterLevels(
    KVModule* meterModule, bool meterEnabled, int* ioCount, float* outLevelsDb, const char* countMessage);

} // namespace loop
