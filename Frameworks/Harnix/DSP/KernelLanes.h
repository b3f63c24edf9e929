#pragma once
// Four floats in one register, for the kernels that run two channels side by side: each lane holds one
// channel (the lanes past the last channel repeat it), so that one instruction moves both channels'
// recursions and neither waits on the other. Every operation is the scalar one, lane by lane, rounding and
// all.
#include <bit>
#include <cstdint>

// A kernel's sample loop compiled again for the processor's wider instruction set (three-operand forms and
// single-instruction choices), for WideKernels() to choose at run time. That set has no fused multiply-add
// (nor may it be given one): a multiply and an add round twice there too, so the wide loop's output is the
// plain loop's, bit for bit. With one rounding, feedback through a resonant filter or a delay line carries
// the difference on and lets it grow.
#if defined(__x86_64__) || defined(__i386__)
#define HARNIX_WIDE_KERNEL __attribute__((target("avx2")))
#else
#define HARNIX_WIDE_KERNEL
#endif

namespace harnix::lanes {

// Whether the kernels run their wide sample loops: where the processor has the instructions, unless
// SetWideKernels(false) asked for the plain ones (tests compare the two, which must agree bit for bit).
bool WideKernels();
void SetWideKernels(bool allowed);

using Lanes = float __attribute__((vector_size(16)));
using LaneBits = std::int32_t __attribute__((vector_size(16)));
using LaneWords = std::uint32_t __attribute__((vector_size(16)));

inline Lanes Splat(float v) { return Lanes { v, v, v, v }; }

// Written as a choice, so that a compiler sees minimum and maximum among them.
inline Lanes Select(LaneBits m, Lanes a, Lanes b) { return m ? a : b; }
inline LaneBits Select(LaneBits m, LaneBits a, LaneBits b) { return m ? a : b; }
inline LaneWords Select(LaneBits m, LaneWords a, LaneWords b)
{
    return std::bit_cast<LaneWords>(m ? std::bit_cast<LaneBits>(a) : std::bit_cast<LaneBits>(b));
}

// Whether any lane is set: one test of the whole register where the compiler has a 128-bit integer.
inline bool Any(LaneBits m)
{
#ifdef __SIZEOF_INT128__
    return std::bit_cast<unsigned __int128>(m) != 0;
#else
    return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

inline Lanes Abs(Lanes v) { return std::bit_cast<Lanes>(std::bit_cast<LaneBits>(v) & 0x7fffffff); }

// SoftSaturate's clip (std::max(-1, std::min(v, 1))): a lane that is no number comes out at -1.
inline Lanes Clip(Lanes v)
{
    const Lanes y = Select(1.0f < v, Splat(1.0f), v);
    return Select(-1.0f < y, y, Splat(-1.0f));
}

// SoftSaturate, lane by lane.
inline Lanes Saturate(Lanes v)
{
    const Lanes y = Clip(v);
    return y * (1.5f - 0.5f * y * y);
}

// The kernels' random generator x -> 1664525·x + 1013904223 (modulo 2^32), and its draw as a signed number.
inline LaneWords NextRandom(LaneWords state) { return state * 1664525u + 1013904223u; }
inline Lanes RandomValue(LaneWords state) { return __builtin_convertvector(std::bit_cast<LaneBits>(state), Lanes); }

} // namespace harnix::lanes
