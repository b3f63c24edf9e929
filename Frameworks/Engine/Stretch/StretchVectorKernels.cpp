/*
 * Converts interleaved samples into separate left and right floats and mixes crossfades, in plain
 * loops and in SSE2 and AVX2 versions. Each version fills a KernelTable; the best one the
 * processor supports is chosen at load, and the public copy and crossfade functions call through
 * the active table. The vector kernels take whole blocks and hand the remaining frames to the
 * plain loops, whose formulas they repeat. selectStretchKernelPath changes the table, while
 * stretchKernelFrames and stretchKernelHeadFrames help a caller divide its frames.
 */
#include "Engine/Stretch/StretchVectorKernels.h"

#include "Engine/Stretch/StretchSampleMath.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace loop {

namespace {

// Plain loops over the same per-frame formulas as the instructions' scalar operations.
template <typename Sample, int Channels>
void copyFrames(unsigned long frames, const Sample* source, float* left, float* right)
{
    for (unsigned long i = 0; i < frames; ++i) {
        const float l = sampleValue(source[i * Channels]);
        left[i] = l;
        right[i] = Channels == 2 ? sampleValue(source[i * Channels + 1]) : l;
    }
}

// The gains depend on done + i over the whole fade, not on this call, so a fade may be spread over
// several calls. length must not be zero. Frame 4 of 8 gives x = 0.5, where both gains are about
// 0.7071.
template <typename Sample, int Channels>
void crossfadeFrames(unsigned long frames, const Sample* source1, const Sample* source2, float* left, float* right,
    unsigned long length, unsigned long done)
{
    for (unsigned long i = 0; i < frames; ++i) {
        const CrossfadeGains gains = crossfadeGainsAt(done + i, length);
        const float l = crossfadeValue(source1[i * Channels], source2[i * Channels], gains);
        left[i] = l;
        right[i] = Channels == 2 ? crossfadeValue(source1[i * Channels + 1], source2[i * Channels + 1], gains) : l;
    }
}

// The tables fill these members by position. copy and copyMono share a type, as do the other
// stereo and mono pairs, so an exchanged pair would compile and play wrong samples; a new member
// needs an entry at the same place in each table.
struct KernelTable {
    void (*copy)(unsigned long, const short*, float*, float*);
    void (*copyFloat)(unsigned long, const float*, float*, float*);
    void (*copyMono)(unsigned long, const short*, float*, float*);
    void (*copyMonoFloat)(unsigned long, const float*, float*, float*);
    void (*crossfade)(unsigned long, const short*, const short*, float*, float*, unsigned long, unsigned long);
    void (*crossfadeFloat)(unsigned long, const float*, const float*, float*, float*, unsigned long, unsigned long);
    void (*crossfadeMono)(unsigned long, const short*, const short*, float*, float*, unsigned long, unsigned long);
    void (*crossfadeMonoFloat)(unsigned long, const float*, const float*, float*, float*, unsigned long, unsigned long);
};

constexpr KernelTable kScalarTable = {
    copyFrames<short, 2>,
    copyFrames<float, 2>,
    copyFrames<short, 1>,
    copyFrames<float, 1>,
    crossfadeFrames<short, 2>,
    crossfadeFrames<float, 2>,
    crossfadeFrames<short, 1>,
    crossfadeFrames<float, 1>,
};

#if defined(__x86_64__)

// ---- SSE2: four frames per step ----

// The gains of four frames from `first` on, computed in double precision exactly as crossfadeGains does.
inline void gainsSSE2(__m128d x, __m128d& in, __m128d& out)
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d steep = _mm_set1_pd(kCrossfadeSteepGain);
    const __m128d shallow = _mm_set1_pd(kCrossfadeShallowGain);
    // Each lane gets both branches of crossfadeGains, and this mask picks one, so a block that
    // straddles the middle of the fade needs no jump. For x = 0.25 the low branch gives 0.35355 in
    // and 0.85355 out; x = 0.5 itself takes the high branch, as in the scalar code.
    const __m128d low = _mm_cmplt_pd(x, _mm_set1_pd(0.5));
    const __m128d inLow = _mm_mul_pd(steep, x);
    const __m128d inHigh = _mm_add_pd(_mm_mul_pd(shallow, x), _mm_set1_pd(kCrossfadeShallowOffset));
    const __m128d outLow = _mm_sub_pd(one, _mm_mul_pd(shallow, x));
    const __m128d outHigh = _mm_mul_pd(steep, _mm_sub_pd(one, x));
    in = _mm_or_pd(_mm_and_pd(low, inLow), _mm_andnot_pd(low, inHigh));
    out = _mm_or_pd(_mm_and_pd(low, outLow), _mm_andnot_pd(low, outHigh));
}

inline void gains4SSE2(double first, __m128d length, __m128& in, __m128& out)
{
    __m128d in0, out0, in1, out1;
    // _mm_set_pd takes the high lane first, so the frame at first lands in lane 0. The conversion
    // to float leaves two values in the low half of each register, and movelh joins the halves in
    // frame order.
    gainsSSE2(_mm_div_pd(_mm_set_pd(first + 1.0, first), length), in0, out0);
    gainsSSE2(_mm_div_pd(_mm_set_pd(first + 3.0, first + 2.0), length), in1, out1);
    in = _mm_movelh_ps(_mm_cvtpd_ps(in0), _mm_cvtpd_ps(in1));
    out = _mm_movelh_ps(_mm_cvtpd_ps(out0), _mm_cvtpd_ps(out1));
}

// Four interleaved 16-bit stereo frames split into converted left and right values.
inline void loadStereoSSE2(const short* source, __m128& left, __m128& right)
{
    // Each 32-bit lane holds one frame, left in its low half. Shifting left and then
    // arithmetically right extends the sign: lane 0x0005FFFE yields left -2 and right 5.
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    // The scalar factor differs slightly from this power of two, yet both round to the same float:
    // 16384 * 3.05175781e-05 is 0.49999999959, which becomes 0.5. Scaling by a power of two is
    // exact, so the crossfades here can scale before mixing although the scalar ones scale
    // afterwards.
    const __m128 scale = _mm_set1_ps(kShortSampleScaleExact);
    left = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16)), scale);
    right = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16)), scale);
}

inline void loadStereoSSE2(const float* source, __m128& left, __m128& right)
{
    const __m128 a = _mm_loadu_ps(source);
    const __m128 b = _mm_loadu_ps(source + 4);
    left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// Four 16-bit mono samples, sign-extended and converted.
inline __m128 loadMonoSSE2(const short* source)
{
    // Loads just the 8 bytes of four samples, so the last block does not read past the source.
    // Pairing each sample with itself puts it in the upper half of a lane, and the arithmetic
    // shift then brings it down with its sign.
    const __m128i samples = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source));
    return _mm_mul_ps(
        _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(samples, samples), 16)), _mm_set1_ps(kShortSampleScaleExact));
}

inline __m128 loadMonoSSE2(const float* source) { return _mm_loadu_ps(source); }

// Rounds after each product and after the sum, as crossfadeValue is written; a fused multiply-add
// could change the last bits against the scalar tail.
inline __m128 mixSSE2(__m128 out, __m128 in, __m128 outGain, __m128 inGain)
{
    return _mm_add_ps(_mm_mul_ps(out, outGain), _mm_mul_ps(in, inGain));
}

// Ten frames make two steps of four, and copyFrames takes the last two. Loads and stores are
// unaligned ones, so no vector alignment is required. The loop tests i + 4 <= frames because
// frames - 4 would wrap for fewer than four frames.
template <typename Sample, int Channels>
void copySSE2(unsigned long frames, const Sample* source, float* left, float* right)
{
    unsigned long i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m128 l, r;
        if constexpr (Channels == 2)
            loadStereoSSE2(source + 2 * i, l, r);
        else
            l = r = loadMonoSSE2(source + i);
        _mm_storeu_ps(left + i, l);
        _mm_storeu_ps(right + i, r);
    }
    copyFrames<Sample, Channels>(frames - i, source + Channels * i, left + i, right + i);
}

template <typename Sample, int Channels>
void crossfadeSSE2(unsigned long frames, const Sample* source1, const Sample* source2, float* left, float* right,
    unsigned long length, unsigned long done)
{
    const __m128d len = _mm_set1_pd(static_cast<double>(length));
    unsigned long i = 0;
    for (; i + 4 <= frames; i += 4) {
        __m128 in, out, l1, r1, l2, r2;
        gains4SSE2(static_cast<double>(done + i), len, in, out);
        if constexpr (Channels == 2) {
            loadStereoSSE2(source1 + 2 * i, l1, r1);
            loadStereoSSE2(source2 + 2 * i, l2, r2);
        } else {
            l1 = r1 = loadMonoSSE2(source1 + i);
            l2 = r2 = loadMonoSSE2(source2 + i);
        }
        _mm_storeu_ps(left + i, mixSSE2(l1, l2, out, in));
        _mm_storeu_ps(right + i, mixSSE2(r1, r2, out, in));
    }
    // The tail gets done + i so that its gains follow on: with done at 100 and ten frames, the
    // steps start at 100 and 104 and the tail at 108.
    crossfadeFrames<Sample, Channels>(
        frames - i, source1 + Channels * i, source2 + Channels * i, left + i, right + i, length, done + i);
}

constexpr KernelTable kSSE2Table = {
    copySSE2<short, 2>,
    copySSE2<float, 2>,
    copySSE2<short, 1>,
    copySSE2<float, 1>,
    crossfadeSSE2<short, 2>,
    crossfadeSSE2<float, 2>,
    crossfadeSSE2<short, 1>,
    crossfadeSSE2<float, 1>,
};

// ---- AVX2: eight frames per step ----

#define ENGINE_AVX2 __attribute__((target("avx2")))

ENGINE_AVX2 inline __m256d gainsAVX2Half(__m256d x, bool fadeIn)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d steep = _mm256_set1_pd(kCrossfadeSteepGain);
    const __m256d shallow = _mm256_set1_pd(kCrossfadeShallowGain);
    const __m256d low = _mm256_cmp_pd(x, _mm256_set1_pd(0.5), _CMP_LT_OQ);
    if (fadeIn)
        return _mm256_blendv_pd(_mm256_add_pd(_mm256_mul_pd(shallow, x), _mm256_set1_pd(kCrossfadeShallowOffset)),
            _mm256_mul_pd(steep, x), low);
    return _mm256_blendv_pd(
        _mm256_mul_pd(steep, _mm256_sub_pd(one, x)), _mm256_sub_pd(one, _mm256_mul_pd(shallow, x)), low);
}

ENGINE_AVX2 inline void gains8AVX2(double first, __m256d length, __m256& in, __m256& out)
{
    // Listed from the high lane down, so lane 0 adds 0. x1 covers frames 4 to 7 and goes into the
    // upper half of the result.
    const __m256d steps = _mm256_set_pd(3.0, 2.0, 1.0, 0.0);
    const __m256d x0 = _mm256_div_pd(_mm256_add_pd(_mm256_set1_pd(first), steps), length);
    const __m256d x1 = _mm256_div_pd(_mm256_add_pd(_mm256_set1_pd(first + 4.0), steps), length);
    in = _mm256_set_m128(_mm256_cvtpd_ps(gainsAVX2Half(x1, true)), _mm256_cvtpd_ps(gainsAVX2Half(x0, true)));
    out = _mm256_set_m128(_mm256_cvtpd_ps(gainsAVX2Half(x1, false)), _mm256_cvtpd_ps(gainsAVX2Half(x0, false)));
}

ENGINE_AVX2 inline void loadStereoAVX2(const short* source, __m256& left, __m256& right)
{
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
    const __m256 scale = _mm256_set1_ps(kShortSampleScaleExact);
    left = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)), scale);
    right = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16)), scale);
}

ENGINE_AVX2 inline void loadStereoAVX2(const float* source, __m256& left, __m256& right)
{
    const __m256 a = _mm256_loadu_ps(source);
    const __m256 b = _mm256_loadu_ps(source + 8);
    // The in-lane shuffles leave frames in the order 0 1 4 5 2 3 6 7; the permute restores it.
    const __m256 l = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 r = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    // The pairs move as 64-bit units: from L0 L1 L4 L5 L2 L3 L6 L7, taking units 0, 2, 1, 3 gives
    // L0 to L7 in order.
    left = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(l), _MM_SHUFFLE(3, 1, 2, 0)));
    right = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
}

ENGINE_AVX2 inline __m256 loadMonoAVX2(const short* source)
{
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(samples)), _mm256_set1_ps(kShortSampleScaleExact));
}

ENGINE_AVX2 inline __m256 loadMonoAVX2(const float* source) { return _mm256_loadu_ps(source); }

ENGINE_AVX2 inline __m256 mixAVX2(__m256 out, __m256 in, __m256 outGain, __m256 inGain)
{
    return _mm256_add_ps(_mm256_mul_ps(out, outGain), _mm256_mul_ps(in, inGain));
}

// The plain loop, not the SSE2 kernel, takes the up to seven frames left over: 20 frames make two
// steps and a tail of four.
template <typename Sample, int Channels>
ENGINE_AVX2 void copyAVX2(unsigned long frames, const Sample* source, float* left, float* right)
{
    unsigned long i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256 l, r;
        if constexpr (Channels == 2)
            loadStereoAVX2(source + 2 * i, l, r);
        else
            l = r = loadMonoAVX2(source + i);
        _mm256_storeu_ps(left + i, l);
        _mm256_storeu_ps(right + i, r);
    }
    copyFrames<Sample, Channels>(frames - i, source + Channels * i, left + i, right + i);
}

template <typename Sample, int Channels>
ENGINE_AVX2 void crossfadeAVX2(unsigned long frames, const Sample* source1, const Sample* source2, float* left,
    float* right, unsigned long length, unsigned long done)
{
    const __m256d len = _mm256_set1_pd(static_cast<double>(length));
    unsigned long i = 0;
    for (; i + 8 <= frames; i += 8) {
        __m256 in, out, l1, r1, l2, r2;
        gains8AVX2(static_cast<double>(done + i), len, in, out);
        if constexpr (Channels == 2) {
            loadStereoAVX2(source1 + 2 * i, l1, r1);
            loadStereoAVX2(source2 + 2 * i, l2, r2);
        } else {
            l1 = r1 = loadMonoAVX2(source1 + i);
            l2 = r2 = loadMonoAVX2(source2 + i);
        }
        _mm256_storeu_ps(left + i, mixAVX2(l1, l2, out, in));
        _mm256_storeu_ps(right + i, mixAVX2(r1, r2, out, in));
    }
    crossfadeFrames<Sample, Channels>(
        frames - i, source1 + Channels * i, source2 + Channels * i, left + i, right + i, length, done + i);
}

#undef ENGINE_AVX2

constexpr KernelTable kAVX2Table = {
    copyAVX2<short, 2>,
    copyAVX2<float, 2>,
    copyAVX2<short, 1>,
    copyAVX2<float, 1>,
    crossfadeAVX2<short, 2>,
    crossfadeAVX2<float, 2>,
    crossfadeAVX2<short, 1>,
    crossfadeAVX2<float, 1>,
};

#endif

// Does not ask whether the processor can run the path, so callers must settle that first, as
// ActiveKernels and selectStretchKernelPath do. Where the vector tables are not built, every path
// falls to the scalar table.
const KernelTable& tableFor(StretchKernelPath path)
{
#if defined(__x86_64__)
    if (path == StretchKernelPath::AVX2)
        return kAVX2Table;
    if (path == StretchKernelPath::SSE2)
        return kSSE2Table;
#endif
    return kScalarTable;
}

// The tables are compile-time constants, so relaxed loads and stores of the pointer are enough:
// whichever table a thread sees is complete. path answers activeStretchKernelPath; the kernel
// calls use table alone.
struct ActiveKernels {
    std::atomic<int> path;
    std::atomic<const KernelTable*> table;
    ActiveKernels()
        : path(static_cast<int>(bestStretchKernelPath()))
        , table(&tableFor(bestStretchKernelPath()))
    {
    }
};

ActiveKernels& activeKernels()
{
    static ActiveKernels kernels;
    return kernels;
}

const KernelTable& table() { return *activeKernels().table.load(std::memory_order_relaxed); }

// Chosen when the library loads, so that the render thread never runs the first-use initialisation.
[[maybe_unused]] const bool kKernelsChosenAtLoad = (activeKernels(), true);

} // namespace

bool processorHasVectorUnit()
{
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline, so no run-time test is needed.
    return true;
#else
    return false;
#endif
}

bool stretchKernelPathSupported(StretchKernelPath path)
{
    switch (path) {
    case StretchKernelPath::Scalar:
        return true;
    case StretchKernelPath::SSE2:
        return processorHasVectorUnit();
    case StretchKernelPath::AVX2:
#if defined(__x86_64__)
        __builtin_cpu_init(); // may run before the runtime's own initialisation when called from a constructor
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

StretchKernelPath bestStretchKernelPath()
{
    for (StretchKernelPath path : { StretchKernelPath::AVX2, StretchKernelPath::SSE2 }) {
        if (stretchKernelPathSupported(path))
            return path;
    }
    return StretchKernelPath::Scalar;
}

StretchKernelPath selectStretchKernelPath(StretchKernelPath path)
{
    // Steps down one enumerator value at a time, which needs the values to be consecutive with the
    // simpler path lower. Scalar is supported everywhere, so the loop ends there at the latest.
    // The caller gets back the path now in use, which may be lower than the one asked for.
    while (!stretchKernelPathSupported(path))
        path = static_cast<StretchKernelPath>(static_cast<int>(path) - 1);
    ActiveKernels& kernels = activeKernels();
    kernels.table.store(&tableFor(path), std::memory_order_relaxed);
    kernels.path.store(static_cast<int>(path), std::memory_order_relaxed);
    return path;
}

StretchKernelPath activeStretchKernelPath()
{
    return static_cast<StretchKernelPath>(activeKernels().path.load(std::memory_order_relaxed));
}

bool stretchVectorKernelsEnabled() { return activeStretchKernelPath() != StretchKernelPath::Scalar; }

void copyVector(unsigned long frames, const short* source, float* left, float* right)
{
    table().copy(frames, source, left, right);
}

void copyVectorFloat(unsigned long frames, const float* source, float* left, float* right)
{
    table().copyFloat(frames, source, left, right);
}

void copyMonoVector(unsigned long frames, const short* source, float* left, float* right)
{
    table().copyMono(frames, source, left, right);
}

void copyMonoVectorFloat(unsigned long frames, const float* source, float* left, float* right)
{
    table().copyMonoFloat(frames, source, left, right);
}

// length is the whole fade and done the frames of it already played; frames covers only this call.
// source1 fades out, source2 fades in, and both must already point at the first frame to read.
void crossfadeVector(unsigned long frames, const short* source1, const short* source2, float* left, float* right,
    unsigned long length, unsigned long done)
{
    table().crossfade(frames, source1, source2, left, right, length, done);
}

void crossfadeVectorFloat(unsigned long frames, const float* source1, const float* source2, float* left, float* right,
    unsigned long length, unsigned long done)
{
    table().crossfadeFloat(frames, source1, source2, left, right, length, done);
}

void crossfadeMonoVector(unsigned long frames, const short* source1, const short* source2, float* left, float* right,
    unsigned long length, unsigned long done)
{
    table().crossfadeMono(frames, source1, source2, left, right, length, done);
}

void crossfadeMonoVectorFloat(unsigned long frames, const float* source1, const float* source2, float* left,
    float* right, unsigned long length, unsigned long done)
{
    table().crossfadeMonoFloat(frames, source1, source2, left, right, length, done);
}

// Tells how many of the remaining frames to give to the kernel of a family; the rest is left to
// the caller. Of 100 frames, Copy takes 96, CrossfadeFloat 96 and Crossfade 80; CrossfadeMono
// takes 0 of 100 and 128 of 200.
unsigned long stretchKernelFrames(StretchKernelFamily family, unsigned long remaining)
{
    auto multipleOf = [remaining](unsigned long granularity) { return remaining - remaining % granularity; };
    switch (family) {
    case StretchKernelFamily::Copy:
    case StretchKernelFamily::CopyMono:
        return multipleOf(32);
    case StretchKernelFamily::CopyFloat:
    case StretchKernelFamily::CopyMonoFloat:
    case StretchKernelFamily::CrossfadeMonoFloat:
        return multipleOf(16);
    case StretchKernelFamily::CrossfadeFloat:
        return multipleOf(8);
    // The 16-bit crossfades leave their last block to the scalar operation.
    case StretchKernelFamily::Crossfade:
        // Without the test, fewer than 16 frames would give 0 - 16, which wraps to a huge unsigned
        // count. Exactly 16 gives 0.
        return remaining >= 16 ? multipleOf(16) - 16 : 0;
    case StretchKernelFamily::CrossfadeMono:
        return remaining >= 64 ? multipleOf(64) - 64 : 0;
    }
    return 0;
}

unsigned long stretchKernelHeadFrames(const float* left, unsigned long count)
{
    // Counts the frames until left reaches a 16-byte boundary, four bytes to a float: an address 4
    // past one needs 3, 8 past needs 2, and an aligned one gives 16 / 4 = 4, which % 4 turns into
    // 0. The result never exceeds count.
    const auto misalignment = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(left) % 16);
    const unsigned long head = ((16 - misalignment) / 4) % 4;
    return head < count ? head : count;
}

} // namespace loop
