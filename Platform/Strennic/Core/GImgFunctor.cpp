/*
 * Keeps a bounds-checked table of finite floats.
 */
#include "Strennic/Core/GImgFunctor.h"

#include <cmath>

float GImgFunctor::Val(long index) const
{
    return index >= 0 && index < kParameters ? m_params[static_cast<std::size_t>(index)] : 0.0f;
}

void GImgFunctor::SetParam(long index, float value)
{
    // NaN, infinity or a bad index leaves the table unchanged.
    if (index >= 0 && index < kParameters && std::isfinite(value))
        m_params[static_cast<std::size_t>(index)] = value;
}
