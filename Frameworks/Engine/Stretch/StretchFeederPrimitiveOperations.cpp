/*
 * Renders the instruction steps for 16-bit and float samples. The public operations only choose a
 * channel count and read directions; shared templates then clamp the request to the rest of the
 * instruction, check that the reads stay inside the sample data, and write either audio or
 * silence. Outputs and progress move on in both cases, so a step keeps its length even when its
 * source cannot be read. Forward copies and crossfades may split into a scalar head, a vector
 * kernel and a scalar tail, which share the same pointers and so join without a gap.
 */
#include "Engine/Stretch/StretchFeederPrimitiveOperations.h"

#include "Engine/Stretch/StretchSampleMath.h"
#include "Engine/Stretch/StretchVectorKernels.h"

#include "AudioUnitBase/AURenderFootprint.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace loop {

namespace {

// Chosen by the pointer's type alone; the pointer is never read, so null will do.
constexpr bool isShortSample(const short*) { return true; }
constexpr bool isShortSample(const float*) { return false; }

// Stream positions beyond this lose their fraction; a resample that gets there renders silence.
constexpr double kLargestResamplePosition = 4503599627370496.0; // 2^52

// The family given to stretchKernelFrames has to match the kernel that copyKernel then picks for
// the same sample type and channel count, since it decides how many frames that kernel is handed.
StretchKernelFamily copyFamily(bool isShort, int channels)
{
    if (channels == 2)
        return isShort ? StretchKernelFamily::Copy : StretchKernelFamily::CopyFloat;
    return isShort ? StretchKernelFamily::CopyMono : StretchKernelFamily::CopyMonoFloat;
}

StretchKernelFamily crossfadeFamily(bool isShort, int channels)
{
    if (channels == 2)
        return isShort ? StretchKernelFamily::Crossfade : StretchKernelFamily::CrossfadeFloat;
    return isShort ? StretchKernelFamily::CrossfadeMono : StretchKernelFamily::CrossfadeMonoFloat;
}

// Overloading on the sample type lets the templates below call one name; both overloads treat any
// channel count other than 2 as mono.
void copyKernel(int channels, unsigned long frames, const short* source, float* left, float* right)
{
    (channels == 2 ? copyVector : copyMonoVector)(frames, source, left, right);
}

void copyKernel(int channels, unsigned long frames, const float* source, float* left, float* right)
{
    (channels == 2 ? copyVectorFloat : copyMonoVectorFloat)(frames, source, left, right);
}

void crossfadeKernel(int channels, unsigned long frames, const short* source1, const short* source2, float* left,
    float* right, unsigned long length, unsigned long done)
{
    (channels == 2 ? crossfadeVector : crossfadeMonoVector)(frames, source1, source2, left, right, length, done);
}

void crossfadeKernel(int channels, unsigned long frames, const float* source1, const float* source2, float* left,
    float* right, unsigned long length, unsigned long done)
{
    (channels == 2 ? crossfadeVectorFloat : crossfadeMonoVectorFloat)(
        frames, source1, source2, left, right, length, done);
}

// The other sample of a frame: the next one forward, the previous one backward.
constexpr int partnerOffset(int direction) { return direction > 0 ? 1 : -1; }

} // namespace

template <typename Sample>
void StretchFeederPrimitiveOperations<Sample>::setSampleData(const void* data, std::uint32_t sampleCount)
{
    // Sources already set keep their indices, which from now on count from the new data.
    m_data = static_cast<const Sample*>(data);
    m_sampleCount = data ? sampleCount : 0;
}

// Works on addresses as integers, because subtracting pointers that do not belong to the same
// array is undefined. The result counts from the current data, so setSampleData has to come before
// setSrc1 and setSrc2.
template <typename Sample> std::int64_t StretchFeederPrimitiveOperations<Sample>::indexOf(const void* source) const
{
    const auto offset = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(source))
        - static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(m_data));
    return offset / static_cast<std::int64_t>(sizeof(Sample));
}

template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::setSrc1(const void* source)
{
    m_src1 = indexOf(source);
}

template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::setSrc2(const void* source)
{
    m_src2 = indexOf(source);
}

// Tells whether a whole run of frames lies inside the data, so the loops that follow need no check
// per sample. For a backward run the index is the highest sample read.
template <typename Sample>
template <int Channels>
bool StretchFeederPrimitiveOperations<Sample>::readable(std::int64_t index, int direction, unsigned long frames) const
{
    if (!m_data)
        return false;
    // Must come before the span, where frames - 1 would wrap around for zero.
    if (frames == 0)
        return true;
    // Distance from the first to the last sample touched. Four stereo frames from index 10 span 3
    // * 2 + 1 = 7, so they read 10 to 17 forward or 3 to 10 backward; the forward run needs at
    // least 18 samples.
    const auto span = static_cast<std::int64_t>(frames - 1) * Channels + (Channels - 1);
    const std::int64_t low = direction > 0 ? index : index - span;
    const std::int64_t high = direction > 0 ? index + span : index;
    return low >= 0 && high < static_cast<std::int64_t>(m_sampleCount);
}

// Writes exactly the given count without clamping, so callers clamp first. It counts the frames as
// done but leaves the sources and the resample position where they were.
template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::silenceFor(unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i) {
        m_leftOut[i] = 0.0f;
        m_rightOut[i] = 0.0f;
    }
    m_leftOut += count;
    m_rightOut += count;
    m_done += static_cast<std::uint32_t>(count);
    return static_cast<unsigned>(count);
}

// Plain loop for either direction. It moves the source and the outputs but not m_done, which lets
// the scalar entry points use it unchanged; copyOperation adds the progress itself.
template <typename Sample>
template <int Channels, int Direction>
void StretchFeederPrimitiveOperations<Sample>::copyFrames(unsigned long frames)
{
    const Sample* source = m_data + m_src1;
    for (unsigned long i = 0; i < frames; ++i) {
        const float left = sampleValue(source[0]);
        m_leftOut[i] = left;
        m_rightOut[i] = Channels == 2 ? sampleValue(source[partnerOffset(Direction)]) : left;
        source += Direction * Channels;
    }
    m_src1 += static_cast<std::int64_t>(frames) * Direction * Channels;
    m_leftOut += frames;
    m_rightOut += frames;
}

// Plain loop for any pairing of directions. It reads m_done for the gains without changing it, so
// a caller that renders in parts has to add each part to m_done before asking for the next.
// Callers also make sure that m_length is not zero.
template <typename Sample>
template <int Channels, int Direction1, int Direction2>
void StretchFeederPrimitiveOperations<Sample>::crossfadeFrames(unsigned long frames)
{
    const Sample* source1 = m_data + m_src1;
    const Sample* source2 = m_data + m_src2;
    for (unsigned long i = 0; i < frames; ++i) {
        // Widened to 64 bits so that the sum cannot wrap near the top of the 32-bit range.
        const CrossfadeGains gains = crossfadeGainsAt(static_cast<std::uint64_t>(m_done) + i, m_length);
        const float left = crossfadeValue(source1[0], source2[0], gains);
        m_leftOut[i] = left;
        m_rightOut[i] = Channels == 2
            ? crossfadeValue(source1[partnerOffset(Direction1)], source2[partnerOffset(Direction2)], gains)
            : left;
        source1 += Direction1 * Channels;
        source2 += Direction2 * Channels;
    }
    m_src1 += static_cast<std::int64_t>(frames) * Direction1 * Channels;
    m_src2 += static_cast<std::int64_t>(frames) * Direction2 * Channels;
    m_leftOut += frames;
    m_rightOut += frames;
}

// Copies forward from a given index and moves only the outputs. m_src1 and m_done stay with the
// caller, because the resampler uses this too, with m_src1 fixed at the start of its loop.
template <typename Sample>
template <int Channels>
void StretchFeederPrimitiveOperations<Sample>::copyForwardFrom(std::int64_t index, unsigned long frames)
{
    const Sample* source = m_data + index;
    // Captures source by reference, so the head, the kernel and the tail each begin where the one
    // before stopped.
    auto scalar = [&](unsigned long count) {
        for (unsigned long i = 0; i < count; ++i) {
            const float left = sampleValue(source[0]);
            m_leftOut[i] = left;
            m_rightOut[i] = Channels == 2 ? sampleValue(source[1]) : left;
            source += Channels;
        }
        m_leftOut += count;
        m_rightOut += count;
    };
    unsigned long produced = 0;
    if (stretchVectorKernelsEnabled()) {
        // The head length depends on the output pointer, so it has to be taken before anything is
        // written. If 100 frames get a head of 3 and a bulk of 96, one frame is left for the tail.
        const unsigned long head = stretchKernelHeadFrames(m_leftOut, frames);
        scalar(head);
        const unsigned long bulk = stretchKernelFrames(copyFamily(isShortSample(m_data), Channels), frames - head);
        if (bulk > 0) {
            copyKernel(Channels, bulk, source, m_leftOut, m_rightOut);
            source += static_cast<std::ptrdiff_t>(bulk) * Channels;
            m_leftOut += bulk;
            m_rightOut += bulk;
        }
        produced = head + bulk;
    }
    // Renders the tail, or the whole run when the kernels are switched off and produced is still
    // 0.
    scalar(frames - produced);
}

template <typename Sample>
template <int Channels, int Direction>
unsigned StretchFeederPrimitiveOperations<Sample>::copyOperation(unsigned long frames)
{
    const unsigned long count = framesThisCall(frames);
    // The check covers the clamped count, not the request, so a step that ends exactly at the end
    // of the data still plays.
    if (!readable<Channels>(m_src1, Direction, count))
        return silenceFor(count);
    if (Direction > 0) {
        copyForwardFrom<Channels>(m_src1, count);
        // copyForwardFrom leaves the source alone, whereas copyFrames in the other branch moves it
        // itself.
        m_src1 += static_cast<std::int64_t>(count) * Channels;
        noteNextRead(m_src1);
    } else {
        copyFrames<Channels, Direction>(count);
    }
    m_done += static_cast<std::uint32_t>(count);
    return static_cast<unsigned>(count);
}

template <typename Sample>
template <int Channels, int Direction1, int Direction2>
unsigned StretchFeederPrimitiveOperations<Sample>::crossfadeOperation(unsigned long frames)
{
    // Besides ending a finished step, this guarantees a length above zero for the gains below.
    if (m_done >= m_length)
        return 0;
    const unsigned long count = framesThisCall(frames);
    // One unreadable source silences both, rather than letting the other play on alone.
    if (!readable<Channels>(m_src1, Direction1, count) || !readable<Channels>(m_src2, Direction2, count))
        return silenceFor(count);
    unsigned long produced = 0;
    // The kernels take two forward sources only; a backward source sends the whole count through
    // the scalar loop.
    if (Direction1 > 0 && Direction2 > 0 && stretchVectorKernelsEnabled()) {
        // The head is added to done at once, so that the kernel's gains continue the curve.
        const unsigned long head = stretchKernelHeadFrames(m_leftOut, count);
        crossfadeFrames<Channels, Direction1, Direction2>(head);
        m_done += static_cast<std::uint32_t>(head);
        const unsigned long bulk = stretchKernelFrames(crossfadeFamily(isShortSample(m_data), Channels), count - head);
        if (bulk > 0) {
            crossfadeKernel(Channels, bulk, m_data + m_src1, m_data + m_src2, m_leftOut, m_rightOut, m_length, m_done);
            m_src1 += static_cast<std::int64_t>(bulk) * Channels;
            m_src2 += static_cast<std::int64_t>(bulk) * Channels;
            m_leftOut += bulk;
            m_rightOut += bulk;
            m_done += static_cast<std::uint32_t>(bulk);
        }
        produced = head + bulk;
    }
    // m_done now includes the head and the bulk, so the tail's gains follow on. In a 100-frame
    // fade with 99 rendered, the last frame takes its gains at 99 of 100.
    crossfadeFrames<Channels, Direction1, Direction2>(count - produced);
    m_done += static_cast<std::uint32_t>(count - produced);
    if (Direction1 > 0)
        noteNextRead(m_src1);
    if (Direction2 > 0)
        noteNextRead(m_src2);
    return static_cast<unsigned>(count);
}

// Passes on the address where the next forward read will start and the one 64 bytes later. The
// address is computed as an integer because it may lie past the data, where pointer arithmetic
// would be undefined.
template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::noteNextRead(std::int64_t index) const
{
    // Only ever prefetched, so an index at or past the end costs nothing; the first lines start the stream.
    const auto at = reinterpret_cast<std::uintptr_t>(m_data) + std::uintptr_t(index) * sizeof(Sample);
    AURenderFootprint::Note({ reinterpret_cast<const void*>(at), reinterpret_cast<const void*>(at + 64) });
}

// Applies a linear ramp that depends only on m_done and m_length, so a fade split over several
// calls has no step at the joins. A zero length gives a count of zero, and the division is never
// reached.
template <typename Sample>
template <int Channels, bool FadeIn>
unsigned StretchFeederPrimitiveOperations<Sample>::fadeOperation(unsigned long frames)
{
    const unsigned long count = framesThisCall(frames);
    if (!readable<Channels>(m_src1, 1, count))
        return silenceFor(count);
    const Sample* source = m_data + m_src1;
    for (unsigned long i = 0; i < count; ++i) {
        // Over 4 frames x is 0, 0.25, 0.5 and 0.75: a fade in starts at silence and stops one step
        // short of full level, while a fade out starts at full level and ends at 0.25.
        const double x = static_cast<double>(static_cast<std::uint64_t>(m_done) + i) / m_length;
        const auto gain = static_cast<float>(FadeIn ? x : 1.0 - x);
        const float left = sampleValue(source[0]) * gain;
        m_leftOut[i] = left;
        m_rightOut[i] = Channels == 2 ? sampleValue(source[1]) * gain : left;
        source += Channels;
    }
    m_src1 += static_cast<std::int64_t>(count) * Channels;
    m_leftOut += count;
    m_rightOut += count;
    m_done += static_cast<std::uint32_t>(count);
    return static_cast<unsigned>(count);
}

// Reads a loop of m_wrapLength samples at a fractional position with linear interpolation. m_src1
// marks the loop's start and does not move; progress through the audio lives in
// m_resamplePosition, which keeps growing past the loop's end and is wrapped only for reading.
template <typename Sample>
template <int Channels>
unsigned StretchFeederPrimitiveOperations<Sample>::resampleOperation(unsigned long frames)
{
    const unsigned long count = framesThisCall(frames);
    // The position after the last frame. Positions move in a straight line, so checking both ends
    // covers those between.
    const double last = m_resamplePosition + static_cast<double>(count) * m_resampleStep;
    const bool positionsUsable = std::isfinite(m_resamplePosition) && std::isfinite(last)
        && std::fabs(m_resamplePosition) < kLargestResamplePosition && std::fabs(last) < kLargestResamplePosition;
    // A whole, nonzero number of frames, since audioFrames is a divisor below.
    const bool wrapUsable = m_wrapLength >= Channels && m_wrapLength % Channels == 0;
    // Checks the entire loop at once, because wrapping can lead to any frame in it.
    if (!positionsUsable || !wrapUsable || !readable<Channels>(m_src1, 1, m_wrapLength / Channels))
        return silenceFor(count);
    const Sample* source = m_data + m_src1;
    const auto audioFrames = static_cast<std::int64_t>(m_wrapLength / Channels);
    // A cast alone rounds toward zero, which is wrong below zero: position -0.25 has to give frame
    // -1 with fraction 0.75.
    auto wholeFrames
        = [](double position) { return static_cast<std::int64_t>(position >= 0.0 ? position : std::floor(position)); };
    // The wrapped frame follows the position by small steps, dividing only after a jump.
    std::int64_t frame = wholeFrames(m_resamplePosition);
    // The remainder takes the sign of the dividend, so one loop length is added and the remainder
    // taken again. With 100 frames, -1 gives -1, then 99.
    std::int64_t wrapped = ((frame % audioFrames) + audioFrames) % audioFrames;
    if (m_resampleStep == 1.0 && m_resamplePosition == static_cast<double>(frame)) {
        // Whole frames at unit step: the interpolation takes every frame as it stands, so the frames are
        // copied, which also keeps them bit for bit.
        for (unsigned long done = 0; done < count;) {
            // Each run stops at the loop's end. With 100 loop frames, starting at 90 and asked for
            // 30, it copies 10 frames and then 20 from the start.
            const auto run = static_cast<unsigned long>(
                std::min<std::int64_t>(static_cast<std::int64_t>(count - done), audioFrames - wrapped));
            copyForwardFrom<Channels>(m_src1 + wrapped * Channels, run);
            done += run;
            wrapped = (wrapped + static_cast<std::int64_t>(run)) % audioFrames;
        }
        // The outputs were already moved by copyForwardFrom; only the position and the progress
        // remain.
        m_resamplePosition += static_cast<double>(count);
        m_done += static_cast<std::uint32_t>(count);
        return static_cast<unsigned>(count);
    }
    for (unsigned long i = 0; i < count; ++i) {
        const std::int64_t whole = wholeFrames(m_resamplePosition);
        const double fraction = m_resamplePosition - static_cast<double>(whole);
        const std::int64_t advance = whole - frame;
        frame = whole;
        // A forward move shorter than the loop passes its end at most once, so one subtraction is
        // enough: with 100 frames, 99 plus 2 gives 101, then 1. Backward steps and longer jumps
        // take the full remainder.
        if (advance >= 0 && advance < audioFrames) {
            wrapped += advance;
            if (wrapped >= audioFrames)
                wrapped -= audioFrames;
        } else {
            wrapped = ((frame % audioFrames) + audioFrames) % audioFrames;
        }
        const std::int64_t i0 = wrapped * Channels;
        // The last frame blends into the first, which keeps the seam continuous. In a 100-frame
        // loop, position 99.25 gives three quarters of frame 99 and one quarter of frame 0.
        const std::int64_t i1 = wrapped + 1 == audioFrames ? 0 : i0 + Channels;
        const auto left
            = static_cast<float>(sampleValue(source[i1]) * fraction + sampleValue(source[i0]) * (1.0 - fraction));
        m_leftOut[i] = left;
        m_rightOut[i] = Channels == 2 ? static_cast<float>(
                            sampleValue(source[i1 + 1]) * fraction + sampleValue(source[i0 + 1]) * (1.0 - fraction))
                                      : left;
        m_resamplePosition += m_resampleStep;
    }
    m_leftOut += count;
    m_rightOut += count;
    m_done += static_cast<std::uint32_t>(count);
    return static_cast<unsigned>(count);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::silence(unsigned long frames)
{
    return silenceFor(framesThisCall(frames));
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::copy(unsigned long frames)
{
    return copyOperation<2, 1>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::copyReverse(unsigned long frames)
{
    return copyOperation<2, -1>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::crossfade(unsigned long frames)
{
    return crossfadeOperation<2, 1, 1>(frames);
}

// Source 1 runs forward and source 2 backward, so this one never reaches the vector kernels.
template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::crossfadeReverse1(unsigned long frames)
{
    return crossfadeOperation<2, 1, -1>(frames);
}

// The opposite pairing: source 1 runs backward and source 2 forward.
template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::crossfadeReverse2(unsigned long frames)
{
    return crossfadeOperation<2, -1, 1>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::fadeOut(unsigned long frames)
{
    return fadeOperation<2, false>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::fadeIn(unsigned long frames)
{
    return fadeOperation<2, true>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::resample(unsigned long frames)
{
    return resampleOperation<2>(frames);
}

// The mono variants step one sample per frame and write it to both outputs.
template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::copyMono(unsigned long frames)
{
    return copyOperation<1, 1>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::copyReverseMono(unsigned long frames)
{
    return copyOperation<1, -1>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::crossfadeMono(unsigned long frames)
{
    return crossfadeOperation<1, 1, 1>(frames);
}

template <typename Sample>
unsigned StretchFeederPrimitiveOperations<Sample>::crossfadeReverseMono1(unsigned long frames)
{
    return crossfadeOperation<1, 1, -1>(frames);
}

template <typename Sample>
unsigned StretchFeederPrimitiveOperations<Sample>::crossfadeReverseMono2(unsigned long frames)
{
    return crossfadeOperation<1, -1, 1>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::fadeOutMono(unsigned long frames)
{
    return fadeOperation<1, false>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::fadeInMono(unsigned long frames)
{
    return fadeOperation<1, true>(frames);
}

template <typename Sample> unsigned StretchFeederPrimitiveOperations<Sample>::resampleMono(unsigned long frames)
{
    return resampleOperation<1>(frames);
}

// The scalar operations check their reads themselves, since callers may use them directly.
template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::copyScalar(unsigned long frames)
{
    if (readable<2>(m_src1, 1, frames))
        return copyFrames<2, 1>(frames);
    // silenceFor counts its frames as done, but the scalar operations must leave the progress
    // alone, so it is put back afterwards.
    const std::uint32_t done = m_done;
    silenceFor(frames);
    m_done = done;
}

template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::copyMonoScalar(unsigned long frames)
{
    if (readable<1>(m_src1, 1, frames))
        return copyFrames<1, 1>(frames);
    const std::uint32_t done = m_done;
    silenceFor(frames);
    m_done = done;
}

template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::crossfadeScalar(unsigned long frames)
{
    // There is no early return for a finished step here, so the length is tested directly. Nor is
    // the count clamped to the rest of the instruction; the caller has to keep within it.
    if (m_length > 0 && readable<2>(m_src1, 1, frames) && readable<2>(m_src2, 1, frames))
        return crossfadeFrames<2, 1, 1>(frames);
    const std::uint32_t done = m_done;
    silenceFor(frames);
    m_done = done;
}

template <typename Sample> void StretchFeederPrimitiveOperations<Sample>::crossfadeMonoScalar(unsigned long frames)
{
    if (m_length > 0 && readable<1>(m_src1, 1, frames) && readable<1>(m_src2, 1, frames))
        return crossfadeFrames<1, 1, 1>(frames);
    const std::uint32_t done = m_done;
    silenceFor(frames);
    m_done = done;
}

// The template bodies exist only in this source file, so the record classes link against these two
// instantiations. Another sample type would need its own line here, as well as overloads of
// isShortSample, copyKernel and crossfadeKernel.
template class StretchFeederPrimitiveOperations<short>;
template class StretchFeederPrimitiveOperations<float>;

} // namespace loop
