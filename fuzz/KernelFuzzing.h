#pragma once
// What the effect-kernel fuzz targets share: coefficient values, the channel
// layout and rate, blocks of fuzzed length and samples (bounded as the shells
// bound them), and the check that silence afterwards comes out finite.
#include "FuzzByteReader.h"

#include "Harnix/DSP/CBasicFX.h"
#include "Harnix/DSP/InputGuard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace fuzzsupport {

using Channels = std::vector<std::vector<float>>;

template <std::size_t N> std::array<float, N> Values(ByteReader& bytes)
{
    std::array<float, N> v {};
    for (float& value : v)
        value = bytes.read<float>();
    return v;
}

// One or two channels.
inline long ChannelCount(ByteReader& bytes) { return 1 + (bytes.read<std::uint8_t>() & 1); }

// 11 kHz to 200 kHz, or the raw float now and then.
inline float Rate(ByteReader& bytes)
{
    const std::uint16_t bits = bytes.read<std::uint16_t>();
    return bits & 0x8000 ? bytes.read<float>() : 11000.0f + float(bits % 189001);
}

// One block through the kernel; with `keys`, the inputs are given again as its key (side-chain) inputs.
inline void Run(CBasicFX& kernel, Channels& in, Channels& out, long frames, bool keys = false)
{
    std::vector<SDXfer> i(keys ? 2 * in.size() : in.size()), o(out.size());
    for (std::size_t c = 0; c < in.size(); ++c) {
        i[c].samples = in[c].data();
        i[c].frames = static_cast<std::int32_t>(frames);
        if (keys)
            i[c + in.size()] = i[c];
    }
    for (std::size_t c = 0; c < out.size(); ++c) {
        o[c].samples = out[c].data();
        o[c].frames = static_cast<std::int32_t>(frames);
    }
    kernel.Process(i.data(), o.data(), 0);
}

// Up to `blocks` blocks of fuzzed length (to 5000 frames) and samples; before each, `between`
// may read new settings for the kernel from the bytes. `keys` as for Run.
inline void FuzzedBlocks(ByteReader& bytes, CBasicFX& kernel, Channels& in, Channels& out, int blocks = 4,
    const std::function<void()>& between = {}, bool keys = false)
{
    for (int block = 0; block < blocks && !bytes.empty(); ++block) {
        if (between)
            between();
        const long frames = bytes.read<std::uint16_t>() % 5001;
        // As the shell hands samples to its kernels: bounded (Harnix/InputGuard.h).
        for (auto& channel : in)
            for (long f = 0; f < frames; ++f)
                channel[std::size_t(f)] = bytes.empty() ? 0.0f : InputGuard::Bounded(bytes.read<float>());
        Run(kernel, in, out, frames, keys);
    }
}

// 5000 frames of silence; whether every output frame from `from` on is finite.
inline bool FiniteAfterSilence(CBasicFX& kernel, Channels& in, Channels& out, std::size_t from = 0)
{
    for (auto& channel : in)
        std::fill(channel.begin(), channel.end(), 0.0f);
    Run(kernel, in, out, 5000);
    for (const auto& channel : out)
        for (std::size_t f = from; f < channel.size(); ++f)
            if (!std::isfinite(channel[f]))
                return false;
    return true;
}

// A whole run of a kernel target: the layout and rate from the bytes, the kernel make(channels, rate)
// sets up from them (none: the input is refused), fuzzed blocks, then probe for what else the kernel
// takes; afterwards silence must come out finite from frame `from` on, or the run aborts.
inline void FuzzKernel(ByteReader& bytes, const std::function<std::unique_ptr<CBasicFX>(long, float)>& make,
    std::size_t from = 0, const std::function<void(CBasicFX&)>& probe = {})
{
    const long channels = ChannelCount(bytes);
    const float rate = Rate(bytes);
    std::unique_ptr<CBasicFX> kernel = make(channels, rate);
    if (!kernel)
        return;
    Channels in(std::size_t(channels), std::vector<float>(5000));
    Channels out = in;
    FuzzedBlocks(bytes, *kernel, in, out);
    if (probe)
        probe(*kernel);
    if (!FiniteAfterSilence(*kernel, in, out, from))
        std::abort();
}

} // namespace fuzzsupport
