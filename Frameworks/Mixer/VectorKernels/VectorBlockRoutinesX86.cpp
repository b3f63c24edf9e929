/*
 * Provides the SSE2 and AVX inner loops for x86-64 and gathers each set into a table of function
 * pointers. A caller picks a table, passes whole blocks of samples and finishes the remainder
 * itself, since the loops have no tail handling. The AVX functions are compiled for AVX one by
 * one, so the file builds for the base instruction set, but they may run only where
 * ProcessorHasAVX answers true. On other architectures both tables are null.
 */
#include "Mixer/VectorKernels/VectorBlockRoutines.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// Lane maxima reduced the way the scalar path merges them: starting from 0, a lane counts only when larger.
float LargestLane(const float* lanes, std::size_t count)
{
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        if (lanes[i] > peak)
            peak = lanes[i];
    return peak;
}

void SSE2Scale(float* buffer, std::size_t count, float gain)
{
    // The load and store used here fault on an address that is not 16-byte aligned. A count that
    // is not a multiple of 4 would run past the end of the buffer.
    const __m128 g = _mm_set1_ps(gain);
    for (std::size_t i = 0; i < count; i += 4)
        _mm_store_ps(buffer + i, _mm_mul_ps(_mm_load_ps(buffer + i), g));
}

void SSE2ScaleCopy(const float* source, float* destination, std::size_t count, float gain)
{
    const __m128 g = _mm_set1_ps(gain);
    for (std::size_t i = 0; i < count; i += 4)
        _mm_store_ps(destination + i, _mm_mul_ps(_mm_load_ps(source + i), g));
}

void SSE2Mix(const float* source, float* destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; i += 4)
        _mm_store_ps(destination + i, _mm_add_ps(_mm_load_ps(destination + i), _mm_load_ps(source + i)));
}

void SSE2MonoToStereoPan(
    const float* source, float* left, float* right, std::size_t count, float leftGain, float rightGain)
{
    const __m128 lg = _mm_set1_ps(leftGain);
    const __m128 rg = _mm_set1_ps(rightGain);
    for (std::size_t i = 0; i < count; i += 4) {
        __m128 s = _mm_load_ps(source + i);
        _mm_store_ps(left + i, _mm_mul_ps(s, lg));
        _mm_store_ps(right + i, _mm_mul_ps(s, rg));
    }
}

void SSE2CrossStereoPan(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, std::size_t count,
    float a, float b, float c, float d)
{
    const __m128 va = _mm_set1_ps(a), vb = _mm_set1_ps(b), vc = _mm_set1_ps(c), vd = _mm_set1_ps(d);
    for (std::size_t i = 0; i < count; i += 4) {
        __m128 l = _mm_load_ps(leftIn + i);
        __m128 r = _mm_load_ps(rightIn + i);
        // Two multiplies and an add, each rounded, match the scalar expression; a fused
        // multiply-add would round once and could change the last bit. Both inputs are loaded
        // before either store, so the outputs may be the input arrays themselves.
        _mm_store_ps(leftOut + i, _mm_add_ps(_mm_mul_ps(l, va), _mm_mul_ps(r, vd)));
        _mm_store_ps(rightOut + i, _mm_add_ps(_mm_mul_ps(r, vb), _mm_mul_ps(l, vc)));
    }
}

// The maximum takes its second operand when either is NaN, so a NaN sample never enters an accumulator.
float SSE2Meter(const float* buffer, std::size_t count)
{
    // Negative zero has only the sign bit set, so the and-not below clears the sign and leaves the
    // magnitude.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    __m128 acc[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
    // Each pass takes 16 samples, four for each accumulator, so the count must be a multiple of
    // 16. With a count of 0 the accumulators stay at zero and the answer is 0.
    for (std::size_t i = 0; i < count; i += 16)
        for (int k = 0; k < 4; ++k)
            acc[k] = _mm_max_ps(_mm_andnot_ps(signBit, _mm_load_ps(buffer + i + 4 * k)), acc[k]);
    // The accumulators are never NaN, so operand order no longer matters here.
    __m128 merged = _mm_max_ps(_mm_max_ps(acc[0], acc[1]), _mm_max_ps(acc[2], acc[3]));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, merged);
    return LargestLane(lanes, 4);
}

// Eight lanes; the arrays are only known to be 16-byte aligned, hence the unaligned loads and stores.
__attribute__((target("avx"))) void AVXScale(float* buffer, std::size_t count, float gain)
{
    const __m256 g = _mm256_set1_ps(gain);
    for (std::size_t i = 0; i < count; i += 8)
        _mm256_storeu_ps(buffer + i, _mm256_mul_ps(_mm256_loadu_ps(buffer + i), g));
}

__attribute__((target("avx"))) void AVXScaleCopy(const float* source, float* destination, std::size_t count, float gain)
{
    const __m256 g = _mm256_set1_ps(gain);
    for (std::size_t i = 0; i < count; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_mul_ps(_mm256_loadu_ps(source + i), g));
}

__attribute__((target("avx"))) void AVXMix(const float* source, float* destination, std::size_t count)
{
    // The destination is both read and written, so the source is added to what is already there.
    for (std::size_t i = 0; i < count; i += 8)
        _mm256_storeu_ps(destination + i, _mm256_add_ps(_mm256_loadu_ps(destination + i), _mm256_loadu_ps(source + i)));
}

__attribute__((target("avx"))) void AVXMonoToStereoPan(
    const float* source, float* left, float* right, std::size_t count, float leftGain, float rightGain)
{
    const __m256 lg = _mm256_set1_ps(leftGain);
    const __m256 rg = _mm256_set1_ps(rightGain);
    for (std::size_t i = 0; i < count; i += 8) {
        __m256 s = _mm256_loadu_ps(source + i);
        _mm256_storeu_ps(left + i, _mm256_mul_ps(s, lg));
        _mm256_storeu_ps(right + i, _mm256_mul_ps(s, rg));
    }
}

__attribute__((target("avx"))) void AVXCrossStereoPan(const float* leftIn, const float* rightIn, float* leftOut,
    float* rightOut, std::size_t count, float a, float b, float c, float d)
{
    const __m256 va = _mm256_set1_ps(a), vb = _mm256_set1_ps(b), vc = _mm256_set1_ps(c), vd = _mm256_set1_ps(d);
    for (std::size_t i = 0; i < count; i += 8) {
        __m256 l = _mm256_loadu_ps(leftIn + i);
        __m256 r = _mm256_loadu_ps(rightIn + i);
        // Kept as separate multiplies and an add for the same rounding as the SSE2 and scalar
        // loops.
        _mm256_storeu_ps(leftOut + i, _mm256_add_ps(_mm256_mul_ps(l, va), _mm256_mul_ps(r, vd)));
        _mm256_storeu_ps(rightOut + i, _mm256_add_ps(_mm256_mul_ps(r, vb), _mm256_mul_ps(l, vc)));
    }
}

__attribute__((target("avx"))) float AVXMeter(const float* buffer, std::size_t count)
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    // Two accumulators of eight lanes cover the same 16 samples per pass as the SSE2 meter; the
    // sample again goes first and the accumulator second, which keeps NaN out.
    for (std::size_t i = 0; i < count; i += 16) {
        acc0 = _mm256_max_ps(_mm256_andnot_ps(signBit, _mm256_loadu_ps(buffer + i)), acc0);
        acc1 = _mm256_max_ps(_mm256_andnot_ps(signBit, _mm256_loadu_ps(buffer + i + 8)), acc1);
    }
    // The aligned 256-bit store below needs a 32-byte boundary, which a plain float array does not
    // promise.
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_max_ps(acc0, acc1));
    return LargestLane(lanes, 8);
}

// Entries follow the field order of VectorBlockRoutines. The six signatures differ, so a swap
// within a table does not compile, but an AVX function placed in this table would.
const VectorBlockRoutines kSSE2Routines
    = { SSE2Scale, SSE2ScaleCopy, SSE2Mix, SSE2MonoToStereoPan, SSE2CrossStereoPan, SSE2Meter };
// Building this table runs no AVX instruction, so it can exist on a processor without AVX; only
// calls through it need the check.
const VectorBlockRoutines kAVXRoutines
    = { AVXScale, AVXScaleCopy, AVXMix, AVXMonoToStereoPan, AVXCrossStereoPan, AVXMeter };

} // namespace

// Not null on x86-64, whose base instruction set includes SSE2.
const VectorBlockRoutines* SSE2BlockRoutines() { return &kSSE2Routines; }
const VectorBlockRoutines* AVXBlockRoutines() { return &kAVXRoutines; }
// A non-null AVX table says only that the code was built; this asks the processor at run time.
bool ProcessorHasAVX() { return __builtin_cpu_supports("avx"); }

#else

// Null tables make the kernels fall back to their scalar loops.
const VectorBlockRoutines* SSE2BlockRoutines() { return nullptr; }
const VectorBlockRoutines* AVXBlockRoutines() { return nullptr; }
bool ProcessorHasAVX() { return false; }

#endif
