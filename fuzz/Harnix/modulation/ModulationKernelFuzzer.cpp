// Drives one modulation kernel with whatever the bytes say: its layout and
// rate, coefficient values of any kind (NaN, infinities, far out of range),
// block lengths up to 5000 frames and samples of any kind. Nothing may crash or
// hang, and once the samples are finite the output must be finite again (the
// kernels limit what enters their lines and filters).
#include "KernelFuzzing.h"

#include "Harnix/Modulation/CEnsemble.h"
#include "Harnix/Modulation/CModDelay.h"
#include "Harnix/Modulation/CPhaser.h"
#include "Harnix/Modulation/CTiskel.h"
#include "Harnix/Modulation/CTremolo.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzzsupport::ByteReader;
using fuzzsupport::Values;

// Sets the kernel up and hands it one set of coefficients from the bytes; null when refused.
std::unique_ptr<CBasicFX> Make(ByteReader& bytes, long channels, float rate)
{
    switch (bytes.read<std::uint8_t>() % 5) {
    case 0: {
        auto k = std::make_unique<CTremolo>();
        if (k->Setup(channels, channels))
            return nullptr;
        const auto v = Values<5>(bytes);
        k->Coefficients(v[0], v[1], v[2], v[3], v[4], rate);
        return k;
    }
    case 1: {
        auto k = std::make_unique<CPhaser>();
        if (k->Setup(channels, channels))
            return nullptr;
        const auto v = Values<15>(bytes);
        k->Coefficients(
            v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], rate);
        return k;
    }
    case 2: {
        auto k = std::make_unique<CModDelay>();
        if (k->Setup(channels, channels, rate))
            return nullptr;
        const auto v = Values<17>(bytes);
        k->Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
            v[15], v[16], rate);
        return k;
    }
    case 3: {
        auto k = std::make_unique<CEnsemble>();
        if (k->Setup(channels, channels, rate))
            return nullptr;
        const auto v = Values<11>(bytes);
        k->Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], rate);
        return k;
    }
    default: {
        auto k = std::make_unique<CTiskel>();
        if (k->Setup(channels, channels, rate))
            return nullptr;
        const auto v = Values<8>(bytes);
        k->Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], rate);
        return k;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    fuzzsupport::FuzzKernel(bytes,
        [&bytes](long channels, float rate) { return Make(bytes, channels, std::isfinite(rate) ? rate : 44100.0f); });
    return 0;
}
