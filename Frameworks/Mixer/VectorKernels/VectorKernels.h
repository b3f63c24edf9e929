#pragma once
// Sample-array kernels for the hot loops of the built-in units: level scaling,
// panning, summing and metering. Each kernel takes a SIMD path when all its
// arrays start on 16-byte boundaries and a scalar path otherwise; every path
// gives the same results, bit for bit.
#include <cstdint>

enum class VectorPath : int {
    Scalar = 0, // plain loops, on every processor
    SSE2 = 1, // 4 lanes, part of the x86-64 base instruction set
    AVX = 2, // 8 lanes, where the processor and the system support it
};

// The path the kernels take for aligned arrays, best available by default.
VectorPath ActiveVectorPath();
// Whether this processor can run the path.
bool VectorPathSupported(VectorPath path);
// Makes the kernels use the path, or the best supported one below it; answers the path now active.
VectorPath SelectVectorPath(VectorPath path);
const char* VectorPathName(VectorPath path);

// True when the address is a multiple of 16. Each check site warns once per
// process on the standard error stream the first time it sees a misaligned array.
template <int Site> bool check_vecaddr_ok(const void* address, const char* kernel);

// buffer[i] *= gain
void VectorScale(float* buffer, std::int32_t count, float gain);
// destination[i] = source[i] * gain
void VectorScaleCopy(const float* source, float* destination, std::int32_t count, float gain);
// destination[i] += source[i]; nothing happens for a null array or a count of 0
void VectorMix(const float* source, float* destination, std::uint32_t count);
// left[i] = source[i] * leftGain; right[i] = source[i] * rightGain
void VectorMonoToStereoPan(
    const float* source, float* left, float* right, std::int32_t count, float leftGain, float rightGain);
// leftOut[i] = leftIn[i] * a + rightIn[i] * d; rightOut[i] = rightIn[i] * b + leftIn[i] * c
void VectorCrossStereoPan(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
    std::int32_t count, float a, float b, float c, float d);
// *peak = the largest magnitude in the buffer, 0 when there is none larger; always written
void VectorMeter(const float* buffer, std::int32_t count, float* peak);
