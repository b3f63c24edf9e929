// Drives the room reverb's kernel with whatever the bytes say: any channel
// layout (refused ones must leave it inert), any rate, work buffers of 1 to
// 4096 frames, coefficients of any kind at the set-up rate and at another,
// blocks up to 5000 frames with samples of any kind. Nothing may crash, and
// once the samples are finite the output must be finite again.
#include "KernelFuzzing.h"

#include "Harnix/Reverb/CKelborVerb.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzzsupport::ByteReader;

void SetCoefficients(CKelborVerb& kernel, ByteReader& bytes, float rate)
{
    const auto v = fuzzsupport::Values<15>(bytes);
    const auto shape = static_cast<long>(bytes.read<std::int32_t>());
    kernel.Coefficients(
        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], shape, v[12], v[13], rate);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    const std::uint8_t layout = bytes.read<std::uint8_t>();
    const long inputs = layout & 3, outputs = (layout >> 2) & 3;
    const long maxBlock = 1 + bytes.read<std::uint16_t>() % 4096;
    const float rate = fuzzsupport::Rate(bytes);
    CKelborVerb kernel(maxBlock);
    const long status = kernel.Setup(inputs, outputs, rate);
    SetCoefficients(kernel, bytes, rate);

    // Two channels whatever the layout: a mono kernel leaves the second alone, a refused one both.
    fuzzsupport::Channels in(2, std::vector<float>(5000)), out(2, std::vector<float>(5000, 3.0f));
    fuzzsupport::FuzzedBlocks(bytes, kernel, in, out, 4, [&] {
        if (bytes.read<std::uint8_t>() & 1)
            SetCoefficients(kernel, bytes, fuzzsupport::Rate(bytes));
    });
    if (!fuzzsupport::FiniteAfterSilence(kernel, in, out))
        std::abort();
    for (const auto& channel : out)
        if (status != 0 && std::any_of(channel.begin(), channel.end(), [](float s) { return s != 3.0f; }))
            std::abort();
    return 0;
}
