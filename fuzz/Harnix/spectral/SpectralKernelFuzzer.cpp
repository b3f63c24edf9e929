// Drives the noise reducer or the spectral gate with whatever the bytes say:
// layout and rate, coefficient values of any kind (NaN, infinities, far out of
// range), block lengths up to 5000 frames and samples of any kind, and frames
// handed to the reducer's frame processing directly. Nothing may crash, and
// once two frames of finite samples have passed the output must be finite.
#include "KernelFuzzing.h"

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
using fuzzsupport::Values;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    // After the blocks, a frame of any values through the reducer's frame processing, with any floor;
    // then silence: past the frames that held the fuzzed samples, the output must be finite.
    fuzzsupport::FuzzKernel(
        bytes, [&bytes](long channels, float rate) { return Make(bytes, channels, rate); }, 2 * OverlapFrames::kFrame,
        [&bytes](CBasicFX& kernel) {
            if (auto* denoise = dynamic_cast<CDenoise*>(&kernel); denoise && !bytes.empty()) {
                std::vector<float> frame(OverlapFrames::kFloats);
                for (float& v : frame)
                    v = bytes.empty() ? 0.0f : bytes.read<float>();
                denoise->FFTProcess(0, frame.data(), bytes.read<float>());
            }
        });
    return 0;
}
