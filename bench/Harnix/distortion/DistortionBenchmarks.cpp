// The distortion kernels (DistortionKernels.cpp) at their costliest settings on
// 48 kHz stereo, per block and beside sox and ffmpeg effects that do comparable
// work (KernelBench.h).
#include "KernelBench.h"

namespace {

const bool registered = kernelbench::Register(effectkernels::DistortionKernels());

} // namespace
