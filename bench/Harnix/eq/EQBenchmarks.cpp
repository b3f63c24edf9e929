// The equalizer kernels (EQKernels.cpp) held or retuned at every block (the
// glides never settle), per block and over a minute beside sox or ffmpeg doing
// comparable work (the harness of KernelPeerBench.h). What a knob moved on the
// five-band equalizer's shell costs is EQShellBenchmarks': this program links
// the kernels alone.
#include "KernelPeerBench.h"

namespace {

using namespace kernelbench;

const bool registered = Register(effectkernels::EQKernels(), "retuned");

} // namespace
