#pragma once
// The per-path inner loops behind the public kernels. Counts handed to them are
// whole multiples of the kernel's block size and every array is 16-byte aligned.
#include "Mixer/VectorKernels/VectorKernels.h"
#include <cstddef>

struct VectorBlockRoutines {
    void (*scale)(float* buffer, std::size_t count, float gain);
    void (*scaleCopy)(const float* source, float* destination, std::size_t count, float gain);
    void (*mix)(const float* source, float* destination, std::size_t count);
    void (*monoToStereoPan)(
        const float* source, float* left, float* right, std::size_t count, float leftGain, float rightGain);
    void (*crossStereoPan)(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
        std::size_t count, float a, float b, float c, float d);
    // Answers the largest magnitude of the samples, or 0 when none is larger.
    float (*meter)(const float* buffer, std::size_t count);
};

// Null when this build has no such path.
const VectorBlockRoutines* SSE2BlockRoutines();
const VectorBlockRoutines* AVXBlockRoutines();
bool ProcessorHasAVX();
