/*
 * Turns linear gain into decibels for the interface and back, changing the value in place and
 * leaving null pointers alone.
 */
#include "Engine/CEPVGainConverter.h"

#include "Engine/EngineExports.h"

namespace loop {

void CEPVGainConverter::EngineToUI(float* ioValue)
{
    if (ioValue)
        *ioValue = GainTodB(*ioValue);
}

void CEPVGainConverter::UIToEngine(float* ioValue)
{
    if (ioValue)
        *ioValue = dbToGain(*ioValue);
}

void CEPVGainConverter::EngineToUIMeasurementUnit(unsigned long* ioUnit)
{
    if (ioUnit)
        *ioUnit = kUnitDecibels;
}

} // namespace loop
