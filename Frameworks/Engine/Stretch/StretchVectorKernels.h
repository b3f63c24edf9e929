#pragma once
// Vector kernels for the stretcher's copy and crossfade instructions: one
// function per family, converting and de-interleaving the source samples into
// the two float outputs. Sources need no alignment and are never read past the
// last frame used. Each kernel handles any frame count; the dispatching
// instruction operations hand them the bulk of a call.
#include <cstdint>

namespace loop {

enum class StretchKernelPath : int {
    Scalar = 0, // plain loops, on every processor; the instructions then skip the kernels
    SSE2 = 1, // 4 lanes, always present on x86-64
    AVX2 = 2, // 8 lanes, where the processor has it
};

// True when this processor has a vector unit the kernels use (every x86-64 processor).
bool processorHasVectorUnit();
bool stretchKernelPathSupported(StretchKernelPath path);
// Chooses the path, or the best supported one below it, and answers the path now in force. Choosing
// Scalar is the switch that makes every instruction take its scalar operations alone.
StretchKernelPath selectStretchKernelPath(StretchKernelPath path);
StretchKernelPath activeStretchKernelPath();
// The best path this processor supports.
StretchKernelPath bestStretchKernelPath();
// Whether the instructions hand their bulk to the kernels; a lock-free read for the render thread.
bool stretchVectorKernelsEnabled();

// Copies: left[i], right[i] = the converted samples of frame i.
void copyVector(unsigned long frames, const short* source, float* left, float* right);
void copyVectorFloat(unsigned long frames, const float* source, float* left, float* right);
void copyMonoVector(unsigned long frames, const short* source, float* left, float* right);
void copyMonoVectorFloat(unsigned long frames, const float* source, float* left, float* right);

// Crossfades: source 1 fades out, source 2 fades in; the gains of frame i are those at
// x = (done + i) / length, so a kernel continues a crossfade its caller began.
void crossfadeVector(unsigned long frames, const short* source1, const short* source2, float* left, float* right,
    unsigned long length, unsigned long done);
void crossfadeVectorFloat(unsigned long frames, const float* source1, const float* source2, float* left, float* right,
    unsigned long length, unsigned long done);
void crossfadeMonoVector(unsigned long frames, const short* source1, const short* source2, float* left, float* right,
    unsigned long length, unsigned long done);
void crossfadeMonoVectorFloat(unsigned long frames, const float* source1, const float* source2, float* left,
    float* right, unsigned long length, unsigned long done);

// The frames of `remaining` (after the head) that a dispatching operation gives its kernel.
enum class StretchKernelFamily : int {
    Copy,
    CopyFloat,
    CopyMono,
    CopyMonoFloat,
    Crossfade,
    CrossfadeFloat,
    CrossfadeMono,
    CrossfadeMonoFloat
};
unsigned long stretchKernelFrames(StretchKernelFamily family, unsigned long remaining);
// The frames a dispatching operation produces with its scalar operation before the left output reaches a
// 16-byte boundary.
unsigned long stretchKernelHeadFrames(const float* left, unsigned long count);

} // namespace loop
