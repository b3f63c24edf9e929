#pragma once
// The room reverb's kernel at its heaviest, for the benchmarks at other rates.
#include "Harnix/Reverb/CKelborVerb.h"

#include <memory>

namespace effectkernels {

// Stereo, seven combs in both banks (the low band with a decay of its own), eleven reflections per
// channel and both halves of the balance heard; n = 1 is a second setting that differs.
CKelborVerb::Settings KelborVerbHeaviest(int n, float rate);
std::unique_ptr<CBasicFX> KelborVerbAt(float rate);

} // namespace effectkernels
