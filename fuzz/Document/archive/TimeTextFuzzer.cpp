// Bar.beat and time-code texts of any bytes, in any time signature and at each
// frame rate: parsing never fails, and a formatted position parses back close
// to where it was (within the bar).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Document/TimeTexts.h"
#include "Zeltrix/CTimeCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const unsigned beatsPerMeasure = data[0] % 17;
    const double beatsMultiplier = (static_cast<std::int8_t>(data[1])) * 0.25;
    const int precision = static_cast<std::int8_t>(data[2]) % 12;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    const double beats = TimeTexts::stringToBeats(text, beatsPerMeasure, beatsMultiplier);
    TimeTexts::isValidBeatsString(text);
    if (std::isfinite(beats) && std::fabs(beats) < 1e6) {
        std::string formatted = TimeTexts::beatsToString(beats, beatsPerMeasure, beatsMultiplier, precision);
        const double again = TimeTexts::stringToBeats(formatted, beatsPerMeasure, beatsMultiplier);
        // The bar and the beat are rounded separately, so they may disagree by a bar at its edge.
        const bool usual = beatsPerMeasure > 0 && beatsMultiplier > 0 && beats >= 0 && precision >= 3;
        if (usual && std::fabs(again - beats) > (beatsPerMeasure + 0.01) / beatsMultiplier)
            std::abort();
    }
    if (size >= 8) {
        double seconds;
        std::memcpy(&seconds, data + size - 8, sizeof seconds);
        TimeTexts::beatsToString(seconds, beatsPerMeasure, beatsMultiplier, precision);
    }

    static constexpr double kRates[] = { zeltrix::CTimeCode::k_rate_DECIMAL, zeltrix::CTimeCode::k_rate_24,
        zeltrix::CTimeCode::k_rate_25, zeltrix::CTimeCode::k_rate_29_97, zeltrix::CTimeCode::k_rate_30, 0.0 };
    for (double rate : kRates) {
        for (bool drop : { false, true }) {
            const double seconds = TimeTexts::stringToSeconds(text, rate, drop);
            if (!std::isfinite(seconds))
                std::abort();
            TimeTexts::isValidSecondsString(text, rate, drop);
            TimeTexts::secondsToString(beats, rate, drop);
        }
    }
    return 0;
}
