// Drives the gated reverb or the compact reverb kernel with whatever the bytes
// say: its layout (refused ones too) and rate, settings of any kind (NaN,
// infinities, far out of range) given between blocks, modulation from a host,
// block lengths up to 5000 frames and samples of any kind. Nothing may crash or
// hang, a refused layout must leave the output untouched, and once the samples
// are finite the output must be finite again.
#include "KernelFuzzing.h"

#include "Harnix/Reverb/CBrindel.h"
#include "Harnix/Reverb/CVarnetVerb.h"
#include "Harnix/Reverb/Shells/CVarnetVerbShell.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using fuzzsupport::ByteReader;

using fuzzsupport::Values;

struct Reverb {
    virtual ~Reverb() = default;
    virtual CBasicFX& Kernel() = 0;
    virtual long SetUp(long inputs, long outputs, float rate) = 0;
    virtual void Settings(ByteReader& bytes, float rate) = 0;
};

struct Gated : Reverb {
    CBasicFX& Kernel() override { return kernel; }
    long SetUp(long inputs, long outputs, float rate) override { return kernel.Setup(inputs, outputs, rate); }
    void Settings(ByteReader& bytes, float rate) override
    {
        const auto v = Values<14>(bytes);
        kernel.Coefficients(
            v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], rate);
        // Now and then a reset in the middle of a clear.
        if (bytes.read<std::uint8_t>() & 1)
            kernel.Reset();
    }
    CBrindel kernel;
};

struct Compact : Reverb {
    Compact(float rate)
    {
        host.SetSamplerate(rate);
        kernel.MyHost(&host);
    }
    CBasicFX& Kernel() override { return kernel; }
    long SetUp(long inputs, long outputs, float rate) override { return kernel.Setup(inputs, outputs, rate); }
    void Settings(ByteReader& bytes, float rate) override
    {
        const auto v = Values<11>(bytes);
        kernel.Coefficients(v[0], v[1], v[2], v[3], v[4], v[5], v[6], rate);
        kernel.Coefficients(CVarnetVerb::kModulationRate, v[7]);
        kernel.Coefficients(CVarnetVerb::kModulationIntensity, v[8]);
        kernel.Coefficients(CVarnetVerb::kModulationPhase, v[9]);
        kernel.SetAlwaysIn(v[10] > 0.0f);
        if (bytes.read<std::uint8_t>() & 1)
            kernel.Reset();
    }
    CVarnetVerbShell host;
    CVarnetVerb kernel;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    const std::uint8_t layout = bytes.read<std::uint8_t>();
    // Mostly 1 → 1 or 2 → 2; now and then a layout the kernels refuse.
    long inputs = 1 + (layout & 1), outputs = inputs;
    if ((layout & 0x0e) == 0x0e) {
        inputs = (layout >> 4) & 3;
        outputs = (layout >> 6) & 3;
    }
    const float rate = fuzzsupport::Rate(bytes);
    std::unique_ptr<Reverb> reverb;
    if (layout & 0x80)
        reverb = std::make_unique<Compact>(rate);
    else
        reverb = std::make_unique<Gated>();
    const bool accepted = reverb->SetUp(inputs, outputs, rate) == 0;

    // The inputs are given again as the key inputs.
    fuzzsupport::Channels in(2, std::vector<float>(5000)), out(2, std::vector<float>(5000, 0.5f));
    fuzzsupport::FuzzedBlocks(
        bytes, reverb->Kernel(), in, out, 4, [&] { reverb->Settings(bytes, rate); }, true);
    for (auto& channel : in)
        std::fill(channel.begin(), channel.end(), 0.0f);
    fuzzsupport::Run(reverb->Kernel(), in, out, 5000, true);
    for (long c = 0; c < 2; ++c)
        for (float s : out[std::size_t(c)]) {
            // Untouched by a kernel that refused its layout; finite from one that runs.
            if (!accepted && s != 0.5f)
                std::abort();
            if (accepted && c < outputs && !std::isfinite(s))
                std::abort();
        }
    return 0;
}
