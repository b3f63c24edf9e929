// Builds a loop of full-scale samples with arbitrary transients from the input, then plays it through the
// slice renderer in buffers of arbitrary sizes at arbitrary stretch factors, checking every frame written.
#include "Engine/Stretch/StretchSliceRenderer.h"
#include "Engine/Stretch/StretchVectorKernels.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzByteReader.h"

namespace {

using fuzzsupport::ByteReader;

// A stretch factor from the input: mostly sensible ratios, sometimes anything at all.
double stretchFactor(ByteReader& reader)
{
    const std::uint8_t choice = reader.read<std::uint8_t>();
    if (choice < 200)
        return 0.05 + choice * 0.1;
    return reader.read<double>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader reader(data, size);
    const std::uint32_t length = reader.read<std::uint16_t>() % 20000;
    const std::uint8_t format = reader.read<std::uint8_t>();
    const std::uint32_t channels = (format & 1) ? 2 : 1;
    const bool isFloat = (format & 2) != 0;
    loop::selectStretchKernelPath(static_cast<loop::StretchKernelPath>((format >> 2) % 3));
    const double rates[] = { 44100.0, 48000.0, 8000.0, 0.0 };
    const double sampleRate = rates[(format >> 4) % 4];
    std::vector<std::uint32_t> transients(reader.read<std::uint8_t>() % 64);
    for (std::uint32_t& position : transients)
        position = reader.read<std::uint8_t>() < 128 ? reader.read<std::uint16_t>() : reader.read<std::uint32_t>();

    // Exactly sized, so that any read past the loop is caught.
    std::vector<short> shorts(isFloat ? 0 : length * channels);
    std::vector<float> floats(isFloat ? length * channels : 0);
    for (std::size_t i = 0; i < shorts.size(); ++i)
        shorts[i] = static_cast<short>((i * 7919) & 0xffff);
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = static_cast<float>(std::sin(i * 0.37));
    const void* samples = isFloat ? static_cast<const void*>(floats.data()) : shorts.data();

    loop::StretchSliceRenderer renderer;
    renderer.configure(length > 0 ? samples : nullptr, isFloat, channels, length, sampleRate, transients);
    const double pitch = (format & 0x40) ? 1.0 : 1.0 + reader.read<std::uint8_t>() / 100.0;
    double loopLength = length * stretchFactor(reader);
    std::int64_t position = reader.read<std::uint16_t>();

    std::vector<float> left, right;
    for (int block = 0; block < 64 && !reader.empty(); ++block) {
        const std::uint16_t request = reader.read<std::uint16_t>();
        const unsigned long frames = request % 4097;
        if (request & 0x8000)
            loopLength = length * stretchFactor(reader);
        left.assign(frames, NAN);
        right.assign(frames, NAN);
        renderer.render(position, frames, left.data(), right.data(), loopLength, (request & 0x4000) != 0, pitch);
        for (unsigned long i = 0; i < frames; ++i) {
            // Every frame written, finite and within the crossfade's peak over full scale.
            if (!(std::fabs(left[i]) <= 1.415f) || !(std::fabs(right[i]) <= 1.415f))
                std::abort();
            if (channels == 1 && left[i] != right[i])
                std::abort();
        }
        position += static_cast<std::int64_t>(frames);
    }
    return 0;
}
