// Drives the noise reducer or the spectral gate with whatever the bytes say:
// layout and rate, coefficient values of any kind (NaN, infinities, far out of
// range), block lengths up to 5000 frames and samples of any kind, and frames
// handed to the reducer's frame processing directly. Nothing may crash, and
// once two frames of finite samples have passed the output must be finite.
#include "FuzzByteReader.h"

#include "Harnix/Special/CDenoise.h"
#include "Harnix/Special/CSpectralGate.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzzsupport::ByteReader;

template <std::size_t N> std::array<float, N> Values(ByteReader& bytes)
{
    std::array<float, N> v {};
    for (float& value : v)
        value = bytes.read<float>();
    return v;
}

std::unique_ptr<CBasicFX> Make(ByteReader& bytes, long channels, float rate)
{
    if (bytes.read<std::uint8_t>() & 1) {
        auto k = std::make_unique<CDenoise>();
        if (k->Setup(channels, channels))
            return nullptr;
        const auto v = Values<6>(bytes);
        k->Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], rate);
        return k;
    }
    auto k = std::make_unique<CSpectralGate>();
    if (k->Setup(channels, channels))
        return nullptr;
    const auto v = Values<12>(bytes);
    k->Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], rate);
    return k;
}

void Run(CBasicFX& kernel, std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, long frames)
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
    const std::uint16_t rateBits = bytes.read<std::uint16_t>();
    const float rate = rateBits & 0x8000 ? bytes.read<float>() : 11000.0f + float(rateBits % 189001);
    std::unique_ptr<CBasicFX> kernel = Make(bytes, channels, rate);
    if (!kernel)
        return 0;
    std::vector<std::vector<float>> in(std::size_t(channels), std::vector<float>(5000));
    std::vector<std::vector<float>> out = in;
    for (int block = 0; block < 4 && !bytes.empty(); ++block) {
        const long frames = bytes.read<std::uint16_t>() % 5001;
        for (auto& channel : in)
            for (long f = 0; f < frames; ++f)
                channel[std::size_t(f)] = bytes.empty() ? 0.0f : bytes.read<float>();
        Run(*kernel, in, out, frames);
    }
    // A frame of any values through the reducer's frame processing, with any floor.
    if (auto* denoise = dynamic_cast<CDenoise*>(kernel.get()); denoise && !bytes.empty()) {
        std::vector<float> frame(OverlapFrames::kFloats);
        for (float& v : frame)
            v = bytes.empty() ? 0.0f : bytes.read<float>();
        denoise->FFTProcess(0, frame.data(), bytes.read<float>());
    }
    // Then silence: past the frames that held the fuzzed samples, the output must be finite.
    for (auto& channel : in)
        std::fill(channel.begin(), channel.end(), 0.0f);
    Run(*kernel, in, out, 5000);
    for (const auto& channel : out)
        for (std::size_t f = 2 * OverlapFrames::kFrame; f < channel.size(); ++f)
            if (!std::isfinite(channel[f]))
                std::abort();
    return 0;
}
