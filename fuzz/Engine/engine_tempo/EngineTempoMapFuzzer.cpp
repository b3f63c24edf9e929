// Tempo changes from arbitrary bytes: raw values must be refused or converted
// without fault; maps of ordinary tempos must convert monotonically and round
// trip within a millionth of a beat.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/CEngineTempoMap.h"
#include "Zeltrix/CException.h"

#include "FuzzByteReader.h"

namespace {

using fuzzsupport::ByteReader;

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader bytes(data, size);
    loop::CEngineTempoMap map;
    // Cleared only once a raw change is accepted: a throw from the map skips the assignment, so a
    // map that refused its raw values still faces the strict checks.
    bool ordinary = true;
    const double rate = 8000.0 + bytes.read<std::uint16_t>() * 3.0;

    for (int change = 0; change < 64 && !bytes.empty(); ++change) {
        const std::uint8_t kind = bytes.read<std::uint8_t>();
        try {
            if (kind & 1) {
                map.setTempoChangeAtBeat(bytes.read<float>(), bytes.read<double>());
                ordinary = false;
            } else {
                // Maps 0 to 20 and 65535 to 1000 beats per minute.
                const float tempo = 20.0f + bytes.read<std::uint16_t>() * (980.0f / 65535.0f);
                const double beat = (kind & 2) ? 0.0 : bytes.read<std::uint32_t>() / 1000.0;
                map.setTempoChangeAtBeat(tempo, beat);
            }
        } catch (const zeltrix::CParamException&) {
        }
    }

    double previousSamples = -1.0;
    // Steps widen as they go (0, 0.37, 0.999, 2.0683), covering small and large beats in few
    // rounds.
    for (double beat = 0.0; beat < 5000.0; beat = beat * 1.7 + 0.37) {
        try {
            const double samples = map.beatsToSamplesWithTempoMap(beat, rate);
            const double back = map.samplesToBeatsWithTempoMap(samples, rate);
            if (ordinary) {
                check(samples >= previousSamples);
                // The tolerance grows with the beat, 2e-6 at beat 1000; a NaN fails the comparison
                // and aborts too.
                check(std::fabs(back - beat) <= 1e-6 * (1.0 + beat / 1000.0));
            }
            previousSamples = samples;
        } catch (const zeltrix::CParamException&) {
        }
    }
    // The position may be any double, NaN included, yet an ordinary map must answer finitely.
    const double playhead = map.playheadBeats(bytes.read<double>(), rate);
    check(!ordinary || std::isfinite(playhead));
    return 0;
}
