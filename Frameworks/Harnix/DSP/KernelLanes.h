#pragma once
// Four floats in one register, for the kernels that run two channels side by side: each lane holds one
// channel (the lanes past the last channel repeat it), so that one instruction moves both channels'
// recursions and neither waits on the other. Every operation is the scalar one, lane by lane, rounding and
// all.
#include <bit>
#include <cstdint>

// A kernel's sample loop compiled again for the processor's wider instruction sets (three-operand forms,
// single-instruction choices and, with the widest, twice the registers), for KernelWidth() to choose at run
// time. The library is built without contracting a multiply and an add into one rounding
// (-ffp-contract=off), so each lane rounds as the plain loop's does.
#if defined(__x86_64__) || defined(__i386__)
#define HARNIX_WIDE_KERNEL __attribute__((target("avx2")))
#define HARNIX_WIDEST_KERNEL __attribute__((target("avx2,avx512f,avx512vl")))
#else
#define HARNIX_WIDE_KERNEL
#define HARNIX_WIDEST_KERNEL
#endif

namespace harnix::lanes {

enum class Width { Plain, Wide, Widest };

// The widest sample loops the processor runs, unless SetKernelWidth asked for narrower ones (tests compare
// them, which must agree bit for bit).
Width KernelWidth();
void SetKernelWidth(Width most);

// Calls the loop `run` compiled for the kernel width: run(Width) picks its instantiation.
template <typename Plain, typename Wide, typename Widest>
[[gnu::always_inline]] inline void ByWidth(Plain&& plain, Wide&& wide, Widest&& widest)
{
    switch (KernelWidth()) {
    case Width::Widest:
        widest();
        break;
    case Width::Wide:
        wide();
        break;
    default:
        plain();
        break;
    }
}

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

inline bool Any(LaneBits m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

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
