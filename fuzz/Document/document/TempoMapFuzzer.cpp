// Tempo maps from arbitrary points (0, negative, NaN, huge): the table must
// stay bounded, and conversions must run forward and invert each other.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Document/CEnvelopePoint.h"
#include "Document/CTempoMap.h"
#include "Plinthe/Support/LoopConstants.h"
#include "Zeltrix/CException.h"

namespace {

// Builds a tempo map from up to 64 raw points, then checks the size of its step table and walks
// the first 64 beats through the conversions in both directions. Here take consumes the input
// piece by piece: with 3 bytes left, a double gets those 3 and zeros for the rest.
template <class T> T take(const std::uint8_t*& data, std::size_t& size)
{
    T value {};
    const std::size_t count = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, count);
    data += count;
    size -= count;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    loop::CTempoMapRef map(new loop::CTempoMap());
    // Holds back rebuilding while points are appended; updateMap then builds the table from the
    // full set.
    map->setSuspendUpdatingMap(true);
    // A point uses 12 bytes: an 8-byte position and a 4-byte tempo.
    for (int points = 0; size >= 12 && points < 64; ++points) {
        const double position = take<double>(data, size);
        const float tempo = take<float>(data, size);
        map->appendObject(loop::CSequencedObjectRef(new loop::CEnvelopePoint(position, 0, tempo)));
    }
    map->setSuspendUpdatingMap(false);
    map->updateMap();

    const auto steps = map->copyTempoSteps();
    if (steps.size() > static_cast<std::size_t>(loop::CTempoMap::kMaximumPosition) + 2)
        std::abort();
    if (steps.empty())
        return 0;

    double previousSeconds = 0.0;
    for (double beats = 0.0; beats < 64.0; beats += 0.75) {
        const double seconds = map->beatsToSeconds(beats);
        // Equal times pass; only a step backwards or a non-finite value aborts.
        if (!std::isfinite(seconds) || seconds < previousSeconds)
            std::abort();
        previousSeconds = seconds;
        const double back = map->secondsToBeats(seconds);
        // The tolerance grows with position: about 1e-6 at beat 0 and 6.5e-5 at beat 63.75.
        if (std::fabs(back - beats) > 1e-6 * (1.0 + beats))
            std::abort();
        const float tempo = map->tempoEventAtBeat(beats);
        // 0 is accepted as a tempo outside the limits. The negated range test also catches NaN,
        // which fails both comparisons.
        if (tempo != 0.0f && !(tempo >= loop::kMinimumTempo && tempo <= loop::kMaximumTempo))
            std::abort();
    }
    // These results go unchecked, since the position can be any bit pattern.
    const double asked = take<double>(data, size);
    map->beatsToSecondsAtPosition(asked, asked);
    map->secondsToBeatsAtPosition(asked, asked);
    map->tempoAtBeat(asked);
    return 0;
}
