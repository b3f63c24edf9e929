/*
 * Joins straight segments whose ends meet, so the bar has no jump from -60 dB upwards.
 */
#include "Harnix/Dynamics/CLMMeter.h"

float CLMMeter::DBtoPixel(float dB)
{
    if (dB < -60.0f)
        return 0.0f;
    if (dB < -20.0f)
        return dB * 2.4f + 145.0f;
    if (dB < -12.0f)
        return dB * 3.0f + 157.0f;
    if (dB < 0.0f)
        return dB * 8.0f + 217.0f;
    return 217.0f;
}
