// Drives the pitch shifter's kernel with whatever the bytes say: its layout and
// set-up rate, coefficient values of any kind (NaN, infinities, far out of
// range) and a rate of their own, new coefficients between blocks, block
// lengths up to 5000 frames and samples of any kind. Nothing may crash or hang,
// and once the samples are finite the output must be finite again.
#include "KernelFuzzing.h"

#include "Harnix/Special/CPitchShift.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzzsupport::ByteReader;
using fuzzsupport::Rate;

void SetCoefficients(CPitchShift& kernel, ByteReader& bytes)
{
    const auto v = fuzzsupport::Values<7>(bytes);
    kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], Rate(bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    const long channels = fuzzsupport::ChannelCount(bytes);
    const float rate = Rate(bytes);
    CPitchShift kernel;
    if (kernel.Setup(channels, channels, std::isfinite(rate) ? rate : 44100.0f) != 0)
        return 0;
    SetCoefficients(kernel, bytes);
    fuzzsupport::Channels in(std::size_t(channels), std::vector<float>(5000));
    fuzzsupport::Channels out = in;

    fuzzsupport::FuzzedBlocks(bytes, kernel, in, out, 6, [&] {
        if (bytes.read<std::uint8_t>() & 1)
            SetCoefficients(kernel, bytes);
    });
    // Then silence: the output must be finite.
    if (!fuzzsupport::FiniteAfterSilence(kernel, in, out))
        std::abort();
    return 0;
}
