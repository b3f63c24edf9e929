// Drives the room reverb's kernel with whatever the bytes say: any channel
// layout (refused ones must leave it inert), any rate, work buffers of 1 to
// 4096 frames, coefficients of any kind at the set-up rate and at another,
// blocks up to 5000 frames with samples of any kind. Nothing may crash, and
// once the samples are finite the output must be finite again.
#include "FuzzByteReader.h"

#include "Harnix/Reverb/CKelborVerb.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzzsupport::ByteReader;

void Coefficients(CKelborVerb& kernel, ByteReader& bytes, float rate)
{
    float v[15];
    for (float& value : v)
        value = bytes.read<float>();
    const auto shape = static_cast<long>(bytes.read<std::int32_t>());
    kernel.Coefficients(
        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], shape, v[12], v[13], rate);
}

bool Run(CKelborVerb& kernel, std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, long frames)
{
    SDXfer i[2], o[2];
    for (std::size_t c = 0; c < 2; ++c) {
        i[c].samples = in[c].data();
        i[c].frames = static_cast<std::int32_t>(frames);
        o[c].samples = out[c].data();
        o[c].frames = static_cast<std::int32_t>(frames);
    }
    return kernel.Process(i, o, 0) != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    const std::uint8_t layout = bytes.read<std::uint8_t>();
    const long inputs = layout & 3, outputs = (layout >> 2) & 3;
    const long maxBlock = 1 + bytes.read<std::uint16_t>() % 4096;
    const std::uint16_t rateBits = bytes.read<std::uint16_t>();
    const float rate = rateBits & 0x8000 ? bytes.read<float>() : 11000.0f + float(rateBits % 189001);
    CKelborVerb kernel(maxBlock);
    const long status = kernel.Setup(inputs, outputs, rate);
    Coefficients(kernel, bytes, rate);

    std::vector<std::vector<float>> in(2, std::vector<float>(5000)), out(2, std::vector<float>(5000, 3.0f));
    for (int block = 0; block < 4 && !bytes.empty(); ++block) {
        if (bytes.read<std::uint8_t>() & 1)
            Coefficients(kernel, bytes, bytes.read<float>());
        const long frames = bytes.read<std::uint16_t>() % 5001;
        for (auto& channel : in)
            for (long f = 0; f < frames; ++f)
                channel[std::size_t(f)] = bytes.empty() ? 0.0f : bytes.read<float>();
        if (Run(kernel, in, out, frames) && status != 0)
            std::abort();
    }
    // A refused kernel writes nothing; a working one is finite again on silence.
    for (auto& channel : in)
        std::fill(channel.begin(), channel.end(), 0.0f);
    Run(kernel, in, out, 5000);
    for (long c = 0; c < 2; ++c)
        for (float s : out[std::size_t(c)])
            if (status != 0 ? s != 3.0f : (c < inputs && !std::isfinite(s)))
                std::abort();
    return 0;
}
