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

// Writes the channel's samples as the effects read them to the destination, in one pass whatever they hold,
// so that a block that needs bounding costs what a clean one does; true when any sample reads otherwise.
// Four samples a step in signed vector compares (the magnitude bits fit): the compiler leaves the plain
// loop scalar at our optimisation level, and a scalar copy cost the cheapest effects twice their time on noise.
bool BoundInto(const SDXfer& channel, float* destination)
{
    using Words = std::int32_t __attribute__((vector_size(16)));
    const float* samples = channel.samples;
    const long frames = channel.frames;
    const long stride = channel.stride;
    std::uint32_t changed = 0;
    long i = 0;
    if (stride == 1) {
        Words differs {};
        for (; i + 4 <= frames; i += 4) {
            Words bits;
            std::memcpy(&bits, samples + i, sizeof bits);
            const Words magnitude = bits & 0x7fffffff;
            const Words beyond = magnitude > std::int32_t(kLimitBits);
            const Words normal = magnitude >= std::int32_t(kSmallestNormalBits);
            const Words overflow = magnitude > std::int32_t(kOverflowBits);
            // Kept as it is within the limit and normal; the limit with its sign beyond it, up to overflow.
            const Words limit = (bits & std::int32_t(0x80000000u)) | std::int32_t(kLimitBits);
            const Words bounded = (bits & normal & ~beyond) | (limit & beyond & ~overflow);
            differs |= bounded != bits;
            std::memcpy(destination + i, &bounded, sizeof bounded);
        }
        changed = std::uint32_t(differs[0] | differs[1] | differs[2] | differs[3]);
    }
    for (; i < frames; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i * stride, sizeof bits);
        const std::uint32_t bounded = BoundedBits(bits);
        changed |= std::uint32_t(bounded != bits);
        std::memcpy(destination + i, &bounded, sizeof bounded);
    }
    return changed != 0;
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
    bool changed = false;
    for (long c = 0; c < count; ++c) {
        const SDXfer& channel = descriptors[c];
        m_bounded[c] = channel;
        if (!channel.samples || channel.frames <= 0)
            continue;
        // A key that shares its samples with a channel before it reads what that channel reads.
        long twin = 0;
        while (twin < c && descriptors[twin].samples != channel.samples)
            ++twin;
        if (twin < c) {
            if (m_bounded[twin].samples != channel.samples)
                m_bounded[c] = m_bounded[twin];
            continue;
        }
        if (channel.frames > m_frames) {
            if (!IsBounded(channel))
                for (long i = 0; i < channel.frames; ++i)
                    channel.samples[i * channel.stride] = Bounded(channel.samples[i * channel.stride]);
            continue;
        }
        // Bounded into the copy in the one pass that also finds whether the block needs it.
        float* copy = m_samples.data() + c * m_frames;
        if (BoundInto(channel, copy)) {
            m_bounded[c].samples = copy;
            m_bounded[c].stride = 1;
            changed = true;
        }
    }
    return changed ? m_bounded : descriptors;
}
