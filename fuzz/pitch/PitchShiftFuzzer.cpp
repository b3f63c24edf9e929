// Drives the pitch shifter's kernel with whatever the bytes say: its layout and
// set-up rate, coefficient values of any kind (NaN, infinities, far out of
// range) and a rate of their own, new coefficients between blocks, block
// lengths up to 5000 frames and samples of any kind. Nothing may crash or hang,
// and once the samples are finite the output must be finite again.
#include "FuzzByteReader.h"

#include "Harnix/Special/CPitchShift.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzzsupport::ByteReader;

float Rate(ByteReader& bytes)
{
    // 11 kHz to 200 kHz, or the raw float now and then.
    const std::uint16_t bits = bytes.read<std::uint16_t>();
    return bits & 0x8000 ? bytes.read<float>() : 11000.0f + float(bits % 189001);
}

void SetCoefficients(CPitchShift& kernel, ByteReader& bytes)
{
    std::array<float, 7> v {};
    for (float& value : v)
        value = bytes.read<float>();
    kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], Rate(bytes));
}

void Run(CPitchShift& kernel, std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, long frames)
{
    std::vector<SDXfer> i(in.size()), o(out.size());
    for (std::size_t c = 0; c < in.size(); ++c) {
        i[c].samples = in[c].data();
        i[c].frames = static_cast<std::int32_t>(frames);
        o[c].samples = out[c].data();
        o[c].frames = static_cast<std::int32_t>(frames);
    }
    kernel.Process(i.data(), o.data(), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    const long channels = 1 + (bytes.read<std::uint8_t>() & 1);
    const float rate = Rate(bytes);
    CPitchShift kernel;
    if (kernel.Setup(channels, channels, std::isfinite(rate) ? rate : 44100.0f) != 0)
        return 0;
    SetCoefficients(kernel, bytes);
    std::vector<std::vector<float>> in(std::size_t(channels), std::vector<float>(5000));
    std::vector<std::vector<float>> out = in;

    for (int block = 0; block < 6 && !bytes.empty(); ++block) {
        if (bytes.read<std::uint8_t>() & 1)
            SetCoefficients(kernel, bytes);
        const long frames = bytes.read<std::uint16_t>() % 5001;
        for (auto& channel : in)
            for (long f = 0; f < frames; ++f)
                channel[std::size_t(f)] = bytes.empty() ? 0.0f : bytes.read<float>();
        Run(kernel, in, out, frames);
    }
    // Then silence: the output must be finite.
    for (auto& channel : in)
        std::fill(channel.begin(), channel.end(), 0.0f);
    Run(kernel, in, out, 5000);
    for (const auto& channel : out)
        for (float s : channel)
            if (!std::isfinite(s))
                std::abort();
    return 0;
}
