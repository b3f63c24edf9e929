#pragma once
// Where sox's noise reducer finds its noise profile, which the benchmark program makes.
#include <string>

namespace effectkernels {

const std::string& HushwellNoiseProfile();

} // namespace effectkernels
