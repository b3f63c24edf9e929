#pragma once
// The waveform pictures a timeline drew lately, kept so that redrawing the same sections (as
// every playhead update does while a song plays) composites them again instead of measuring
// peaks and painting anew. A picture is found again by its source, the peaks it was made from,
// its size, its frames and its colour; new peaks or a new colour make new pictures.
#include <cstdint>
#include <list>

#include <QImage>

#include "Plinthe/Peaks/CPeaks.h"

class AudioSource;

class WaveformImageCache {
public:
    // Frames firstFrame to endFrame (excluded) at that size; null while the source has no
    // peaks yet (asking starts making them in the background).
    QImage image(AudioSource& source, float width, float height, std::uint64_t firstFrame, std::uint64_t endFrame,
        bool isPlaying);
    // The whole source.
    QImage image(AudioSource& source, float width, float height);

    std::size_t size() const { return m_entries.size(); }
    void clear()
    {
        m_entries.clear();
        m_bytes = 0;
    }

private:
    struct Key {
        const void* source;
        const void* peaks;
        float width;
        float height;
        std::uint64_t firstFrame;
        std::uint64_t endFrame;
        bool isPlaying;
        QRgb color;

        bool operator==(const Key&) const = default;
    };
    struct Entry {
        Key key;
        loop::CPeaksRef peaks; // kept, so no other peaks can take their address while listed
        QImage image;
    };

    std::list<Entry> m_entries; // most recently used first
    std::size_t m_bytes = 0;
};
