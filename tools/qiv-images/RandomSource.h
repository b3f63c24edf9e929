#pragma once

#include <cstdint>
#include <string_view>

namespace qivart {

// A small deterministic generator: the same seed gives the same artwork on every machine,
// which the standard library's distributions do not promise.
class RandomSource {
public:
    explicit RandomSource(uint64_t seed)
        : m_state(seed)
    {
    }

    static RandomSource forName(std::string_view name, uint64_t salt = 0x51A7E5EEDull)
    {
        uint64_t hash = 1469598103934665603ull ^ salt;
        for (unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        return RandomSource(hash);
    }

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    float unit() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }

    // Uniform in [-1, 1).
    float signedUnit() { return unit() * 2.0f - 1.0f; }

private:
    uint64_t m_state;
};

} // namespace qivart
