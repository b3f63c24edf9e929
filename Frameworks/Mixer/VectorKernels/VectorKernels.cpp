/*
 * Runs each sample kernel on the widest usable path. A kernel fetches the active routine table,
 * checks the alignment of its arrays, gives the whole blocks to the SIMD routine and lets a scalar
 * loop finish from there; without a table or alignment the scalar loop does everything. The active
 * path is one process-wide atomic, set to the best supported path on first use and changed by
 * SelectVectorPath. Only supported paths may be stored in it, because the kernels do not ask the
 * processor again.
 */
#include "Mixer/VectorKernels/VectorKernels.h"
#include "Mixer/VectorKernels/VectorBlockRoutines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

void ScalarScale(float* buffer, std::size_t count, float gain)
{
    for (std::size_t i = 0; i < count; ++i)
        buffer[i] = buffer[i] * gain;
}

void ScalarScaleCopy(const float* source, float* destination, std::size_t count, float gain)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = source[i] * gain;
}

void ScalarMix(const float* source, float* destination, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = destination[i] + source[i];
}

void ScalarMonoToStereoPan(
    const float* source, float* left, float* right, std::size_t count, float leftGain, float rightGain)
{
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = source[i] * leftGain;
        right[i] = source[i] * rightGain;
    }
}

void ScalarCrossStereoPan(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut, std::size_t count,
    float a, float b, float c, float d)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Both inputs are read before either output is written, so the outputs may be the input
        // arrays themselves.
        float l = leftIn[i];
        float r = rightIn[i];
        leftOut[i] = l * a + r * d;
        rightOut[i] = r * b + l * c;
    }
}

// NaN magnitudes never compare larger, the same as the lane-wise maximum of the SIMD paths.
float ScalarMeterFrom(float peak, const float* buffer, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        float magnitude = std::fabs(buffer[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    return peak;
}

bool ProcessorSupports(VectorPath path)
{
    switch (path) {
    case VectorPath::Scalar:
        return true;
    case VectorPath::SSE2:
        return SSE2BlockRoutines() != nullptr;
    case VectorPath::AVX:
        // AVX needs both the compiled routines and a processor that can run them.
        return AVXBlockRoutines() != nullptr && ProcessorHasAVX();
    }
    return false;
}

VectorPath BestPath()
{
    // Widest first, as the first supported path wins.
    for (VectorPath path : { VectorPath::AVX, VectorPath::SSE2 })
        if (ProcessorSupports(path))
            return path;
    return VectorPath::Scalar;
}

std::atomic<VectorPath>& ActivePathSlot()
{
    // Set up on first use, once even when several threads arrive together, so a kernel called
    // during static initialization also finds a valid path.
    static std::atomic<VectorPath> slot { BestPath() };
    return slot;
}

// Does not ask whether the processor can run the path; that must be settled before the path
// reaches the slot. Null means scalar.
const VectorBlockRoutines* RoutinesFor(VectorPath path)
{
    switch (path) {
    case VectorPath::Scalar:
        return nullptr;
    case VectorPath::SSE2:
        return SSE2BlockRoutines();
    case VectorPath::AVX:
        return AVXBlockRoutines();
    }
    return nullptr;
}

// The SIMD routines of the active path, or null for the scalar path.
const VectorBlockRoutines* ActiveRoutines() { return RoutinesFor(ActivePathSlot().load(std::memory_order_relaxed)); }

// Rounds down to a multiple of the block size: 100 samples in blocks of 32 give 96, leaving 4 for
// the scalar loop.
std::size_t WholeBlocks(std::size_t count, std::size_t blockSize) { return count / blockSize * blockSize; }

// A negative count becomes 0; converted directly to the unsigned type it would turn into a huge
// length.
std::size_t SampleCount(std::int32_t count) { return count > 0 ? std::size_t(count) : 0; }

} // namespace

VectorPath ActiveVectorPath() { return ActivePathSlot().load(); }

bool VectorPathSupported(VectorPath path) { return ProcessorSupports(path); }

VectorPath SelectVectorPath(VectorPath path)
{
    // Values outside the enum are clamped first, then the path steps down until one is supported.
    // AVX on a processor with only SSE2 goes from 2 to 1, and the loop ends at Scalar at the
    // latest, since that is supported everywhere. This relies on the enum values rising with
    // vector width.
    int wanted = std::clamp(int(path), int(VectorPath::Scalar), int(VectorPath::AVX));
    while (!ProcessorSupports(VectorPath(wanted)))
        --wanted;
    path = VectorPath(wanted);
    ActivePathSlot().store(path);
    return path;
}

const char* VectorPathName(VectorPath path)
{
    switch (path) {
    case VectorPath::Scalar:
        return "scalar";
    case VectorPath::SSE2:
        return "SSE2";
    case VectorPath::AVX:
        return "AVX";
    }
    return "unknown";
}

template <int Site> bool check_vecaddr_ok(const void* address, const char* kernel)
{
    // Each Site is a separate instantiation with its own flag, so a warning at one site does not
    // silence another.
    static std::atomic<bool> warned { false };
    // The low four bits are the remainder modulo 16: an address ending in hex 8 fails, one ending
    // in hex 0 passes.
    if ((reinterpret_cast<std::uintptr_t>(address) & 15) == 0)
        return true;
    // The exchange lets only one thread see false, so simultaneous first hits print one line.
    if (!warned.exchange(true, std::memory_order_relaxed))
        std::fprintf(stderr, "mis-aligned buffer detected in alti-vec code path (%s)! (0x%08lx)\n", kernel,
            static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address)));
    return false;
}

// The header only declares the template, so other source files can link only to the site numbers
// instantiated here.
template bool check_vecaddr_ok<1>(const void*, const char*);
template bool check_vecaddr_ok<2>(const void*, const char*);
template bool check_vecaddr_ok<3>(const void*, const char*);
template bool check_vecaddr_ok<4>(const void*, const char*);
template bool check_vecaddr_ok<5>(const void*, const char*);
template bool check_vecaddr_ok<6>(const void*, const char*);
template bool check_vecaddr_ok<7>(const void*, const char*);
template bool check_vecaddr_ok<8>(const void*, const char*);
template bool check_vecaddr_ok<9>(const void*, const char*);
template bool check_vecaddr_ok<10>(const void*, const char*);
template bool check_vecaddr_ok<11>(const void*, const char*);
template bool check_vecaddr_ok<12>(const void*, const char*);

void VectorScale(float* buffer, std::int32_t count, float gain)
{
    std::size_t n = SampleCount(count);
    std::size_t done = 0;
    const VectorBlockRoutines* simd = ActiveRoutines();
    if (simd && check_vecaddr_ok<1>(buffer, "VectorScale")) {
        // 32 samples are eight SSE2 or four AVX vectors. Fewer than 32 leave done at 0, and the
        // scalar loop takes them all.
        done = WholeBlocks(n, 32);
        simd->scale(buffer, done, gain);
    }
    ScalarScale(buffer + done, n - done, gain);
}

void VectorScaleCopy(const float* source, float* destination, std::int32_t count, float gain)
{
    std::size_t n = SampleCount(count);
    std::size_t done = 0;
    const VectorBlockRoutines* simd = ActiveRoutines();
    // The checks stop at the first misaligned array, so a later one in the same call gives no
    // warning.
    if (simd && check_vecaddr_ok<2>(source, "VectorScaleCopy") && check_vecaddr_ok<3>(destination, "VectorScaleCopy")) {
        // 24 is a multiple of both 4 and 8, as the two loops require: 50 samples split into 48 and
        // 2.
        done = WholeBlocks(n, 24);
        simd->scaleCopy(source, destination, done, gain);
    }
    ScalarScaleCopy(source + done, destination + done, n - done, gain);
}

void VectorMix(const float* source, float* destination, std::uint32_t count)
{
    if (!source || !destination || count == 0)
        return;
    // The count is unsigned here, so it needs no guard against negative values.
    std::size_t n = count;
    std::size_t done = 0;
    const VectorBlockRoutines* simd = ActiveRoutines();
    if (simd && check_vecaddr_ok<4>(source, "VectorMix") && check_vecaddr_ok<5>(destination, "VectorMix")) {
        done = WholeBlocks(n, 16);
        simd->mix(source, destination, done);
    }
    ScalarMix(source + done, destination + done, n - done);
}

void VectorMonoToStereoPan(
    const float* source, float* left, float* right, std::int32_t count, float leftGain, float rightGain)
{
    std::size_t n = SampleCount(count);
    std::size_t done = 0;
    const VectorBlockRoutines* simd = ActiveRoutines();
    if (simd && check_vecaddr_ok<6>(source, "VectorMonoToStereoPan")
        && check_vecaddr_ok<7>(left, "VectorMonoToStereoPan") && check_vecaddr_ok<8>(right, "VectorMonoToStereoPan")) {
        // One misaligned array among the three is enough to leave done at 0 and send the whole
        // call to the scalar loop.
        done = WholeBlocks(n, 16);
        simd->monoToStereoPan(source, left, right, done, leftGain, rightGain);
    }
    ScalarMonoToStereoPan(source + done, left + done, right + done, n - done, leftGain, rightGain);
}

void VectorCrossStereoPan(const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
    std::int32_t count, float a, float b, float c, float d)
{
    std::size_t n = SampleCount(count);
    std::size_t done = 0;
    const VectorBlockRoutines* simd = ActiveRoutines();
    if (simd && check_vecaddr_ok<9>(leftIn, "VectorCrossStereoPan")
        && check_vecaddr_ok<10>(rightIn, "VectorCrossStereoPan")
        && check_vecaddr_ok<11>(leftOut, "VectorCrossStereoPan")
        && check_vecaddr_ok<12>(rightOut, "VectorCrossStereoPan")) {
        // Both loops use the same four gains, so the sound does not change where the scalar tail
        // takes over.
        done = WholeBlocks(n, 16);
        simd->crossStereoPan(leftIn, rightIn, leftOut, rightOut, done, a, b, c, d);
    }
    ScalarCrossStereoPan(leftIn + done, rightIn + done, leftOut + done, rightOut + done, n - done, a, b, c, d);
}

void VectorMeter(const float* buffer, std::int32_t count, float* peak)
{
    std::size_t n = SampleCount(count);
    std::size_t done = 0;
    // The SIMD peak seeds the scalar pass, so the tail can only raise it: of 40 samples the first
    // 32 go through SIMD and the last 8 are compared with that result. With no samples the answer
    // stays 0.
    float largest = 0.0f;
    const VectorBlockRoutines* simd = ActiveRoutines();
    // The meter shares its check site with the cross pan's right output.
    if (simd && check_vecaddr_ok<12>(buffer, "VectorMeter")) {
        done = WholeBlocks(n, 16);
        largest = simd->meter(buffer, done);
    }
    *peak = ScalarMeterFrom(largest, buffer + done, n - done);
}
