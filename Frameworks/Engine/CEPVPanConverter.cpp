/*
 * Scales pan by 100 for display, rounding to whole steps; the way back divides without rounding.
 */
#include "Engine/CEPVPanConverter.h"

#include <cmath>

namespace loop {

void CEPVPanConverter::EngineToUI(float* ioValue)
{
    if (ioValue)
        *ioValue = std::floor(*ioValue * 100.0f + 0.5f);
}

void CEPVPanConverter::UIToEngine(float* ioValue)
{
    if (ioValue)
        *ioValue = *ioValue / 100.0f;
}

} // namespace loop
