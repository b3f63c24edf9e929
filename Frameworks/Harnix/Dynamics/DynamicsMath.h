#pragma once
// Small pieces every dynamics kernel shares, from the kernels' common ones:
// argument clamps that say when they changed something, the one-pole time
// coefficient of a time in milliseconds, and ring sizes.
#include "Harnix/DSP/KernelMath.h"

namespace dynamics {

using harnix::ClampArgument;
using harnix::PowerOfTwoAtLeast;
using harnix::TimeCoefficient;

} // namespace dynamics
