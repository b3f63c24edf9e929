#include "Strennic/Core/GImgPlane.h"

#include <cmath>

GImgPlane::GImgPlane(const char* name)
    : m_name(name ? name : "")
{
}

float GImgPlane::Height(float u, float v) const
{
    float h = 0.0f;
    for (long i = 0; i < kParameters; ++i) {
        const float p = Val(i);
        if (p == 0.0f)
            continue;
        // Direction and frequency of ripple i come from its number alone.
        const float angle = static_cast<float>(i) * 2.39996f;
        const float frequency = 1.5f + static_cast<float>(i % 7) * 0.6f;
        const float phase = static_cast<float>(i) * 0.7f + p * 0.05f;
        const float along = u * std::cos(angle) + v * std::sin(angle);
        h += std::tanh(p) * 0.35f * std::sin(frequency * along * 3.14159f + phase);
    }
    // The plane is a dome under its ripples.
    return h + 0.6f * (1.0f - (u * u + v * v) * 0.5f);
}
