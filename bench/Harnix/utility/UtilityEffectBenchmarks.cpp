// The stereo spread, direction mixer, exciter and sub-bass kernels and the
// oscillator (UtilityKernels.cpp), in blocks of 64, 512 and 4096 frames on noise
// and on silence, and a minute of noise through each beside its nearest sox and
// ffmpeg effects (the harness of KernelPeerBench.h).
#include "KernelPeerBench.h"

namespace {

const bool registered = kernelbench::Register(effectkernels::UtilityKernels());

} // namespace
