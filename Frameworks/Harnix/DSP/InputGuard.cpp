#include "Harnix/DSP/InputGuard.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The magnitude bits of the limit: every sample whose magnitude bits reach them is the limit or beyond,
// an infinity or NaN.
constexpr std::uint32_t kLimitBits = std::bit_cast<std::uint32_t>(InputGuard::kInputLimit);

// A magnitude beyond the limit, or a subnormal one (exponent bits 0, mantissa not): both read other than they are.
constexpr bool Unbounded(std::uint32_t bits)
{
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    return (magnitude > kLimitBits) | (magnitude - 1u < 0x007fffffu);
}

bool BeyondLimit(float x) { return Unbounded(std::bit_cast<std::uint32_t>(x)); }

constexpr std::uint32_t kOverflowBits = std::bit_cast<std::uint32_t>(InputGuard::kOverflow);
constexpr std::uint32_t kSmallestNormalBits = std::bit_cast<std::uint32_t>(InputGuard::kSmallestNormal);

// InputGuard::Bounded by the bits, without branches, so that a block of subnormal samples (which a host that
// does not flush them hands over whole) is bounded in vector steps rather than costing more than noise.
inline std::uint32_t BoundedBits(std::uint32_t bits)
{
    const std::uint32_t magnitude = bits & 0x7fffffffu;
    const std::uint32_t sign = bits & 0x80000000u;
    const std::uint32_t bounded = magnitude < kSmallestNormalBits ? 0u : bits;
    return magnitude > kLimitBits ? (magnitude <= kOverflowBits ? sign | kLimitBits : 0u) : bounded;
}

void BoundInto(const SDXfer& channel, float* destination)
{
    const float* samples = channel.samples;
    const long frames = channel.frames;
    std::uint32_t bits;
    if (channel.stride == 1) {
        for (long i = 0; i < frames; ++i) {
            std::memcpy(&bits, samples + i, sizeof bits);
            bits = BoundedBits(bits);
            std::memcpy(destination + i, &bits, sizeof bits);
        }
        return;
    }
    for (long i = 0; i < frames; ++i) {
        std::memcpy(&bits, samples + i * channel.stride, sizeof bits);
        bits = BoundedBits(bits);
        std::memcpy(destination + i, &bits, sizeof bits);
    }
}

} // namespace

bool InputGuard::IsBounded(const SDXfer& channel)
{
    const float* samples = channel.samples;
    const long frames = channel.frames;
    if (!samples || frames <= 0)
        return true;
    if (channel.stride == 1) {
        // Sixteen samples a step in signed vector compares (the magnitude bits fit), which the plainest
        // instruction set has; a host's whole buffer is scanned before each block.
        using Words = std::int32_t __attribute__((vector_size(16)));
        const auto unbounded = [](Words bits) {
            const Words magnitude = bits & 0x7fffffff;
            return (magnitude > std::int32_t(kLimitBits)) | ((magnitude > 0) & (magnitude < 0x00800000));
        };
        Words beyond {};
        long i = 0;
        for (; i + 16 <= frames; i += 16) {
            Words bits[4];
            std::memcpy(bits, samples + i, sizeof bits);
            beyond |= unbounded(bits[0]) | unbounded(bits[1]) | unbounded(bits[2]) | unbounded(bits[3]);
        }
        for (; i < frames; ++i) {
            std::int32_t bits;
            std::memcpy(&bits, samples + i, sizeof bits);
            beyond |= unbounded(Words { bits, 0, 0, 0 });
        }
        return (beyond[0] | beyond[1] | beyond[2] | beyond[3]) == 0;
    }
    for (long i = 0; i < frames; ++i)
        if (BeyondLimit(samples[i * channel.stride]))
            return false;
    return true;
}

void InputGuard::Prepare(long descriptors, long frames)
{
    m_descriptors = std::clamp(descriptors, 0l, kMaxDescriptors);
    m_frames = std::max(frames, 0l);
    m_samples.assign(static_cast<std::size_t>(m_descriptors * m_frames), 0.0f);
}

SDXfer* InputGuard::Bound(SDXfer* descriptors, long count)
{
    if (!descriptors)
        return descriptors;
    count = std::min(count, m_descriptors);
    long first = 0;
    while (first < count && IsBounded(descriptors[first]))
        ++first;
    if (first == count)
        return descriptors;

    std::copy(descriptors, descriptors + count, m_bounded);
    for (long c = first; c < count; ++c) {
        const SDXfer& channel = descriptors[c];
        if (c > first && IsBounded(channel))
            continue;
        // A key that shares its samples with a channel bounded before it reads that channel's copy.
        long twin = 0;
        while (twin < c && descriptors[twin].samples != channel.samples)
            ++twin;
        if (twin < c) {
            m_bounded[c] = m_bounded[twin];
            continue;
        }
        if (channel.frames > m_frames) {
            for (long i = 0; i < channel.frames; ++i)
                channel.samples[i * channel.stride] = Bounded(channel.samples[i * channel.stride]);
            continue;
        }
        float* copy = m_samples.data() + c * m_frames;
        BoundInto(channel, copy);
        m_bounded[c].samples = copy;
        m_bounded[c].stride = 1;
    }
    return m_bounded;
}
