#pragma once
// The gated and the compact reverb's kernels at their heaviest, for the benchmarks at other rates.
#include "Harnix/Reverb/CBrindel.h"
#include "Harnix/Reverb/CVarnetVerb.h"

#include <memory>

namespace effectkernels {

std::unique_ptr<CBasicFX> BrindelAt(float rate);
std::unique_ptr<CBasicFX> VarnetVerbAt(float rate);

} // namespace effectkernels
