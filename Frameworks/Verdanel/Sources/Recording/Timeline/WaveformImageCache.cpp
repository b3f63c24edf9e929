/*
 * Answers requests for waveform pictures from a short list ordered by last use, and has the
 * source's PeaksManager make those it lacks. A hit moves its entry to the front; a miss adds one
 * there and then drops entries from the back until both limits hold.
 */
#include "Verdanel/Recording/Timeline/WaveformImageCache.h"

#include <QColor>

#include "Plinthe/Peaks/PeaksManager.h"
#include "Plinthe/Sources/AudioSource.h"
#include "Verdanel/Recording/Timeline/WaveformImage.h"

namespace {

// Enough for every section of a window, drawn whole or in the stripes scrolling uncovers.
constexpr std::size_t kCapacity = 64;
// At 4 bytes a pixel a 2000 by 100 picture takes 800,000 bytes, so 41 of them fit and this limit
// acts before the count does.
constexpr std::size_t kCapacityBytes = 32u << 20;

} // namespace

QImage WaveformImageCache::image(
    AudioSource& source, float width, float height, std::uint64_t firstFrame, std::uint64_t endFrame, bool isPlaying)
{
    PeaksManager* manager = source.peaksManager();
    const loop::CPeaksRef peaks = manager->peaks();
    if (!peaks)
        return QImage();
    const LoopColor c = manager->waveformColor();
    const Key key { &source, peaks.getPtr(), width, height, firstFrame, endFrame, isPlaying,
        QColor::fromRgbF(c.red, c.green, c.blue, c.alpha).rgba() };
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->key == key) {
            // Splicing relinks the node without copying it, so the iterator stays valid for the
            // next line.
            m_entries.splice(m_entries.begin(), m_entries, it);
            return it->image;
        }
    }
    const foundation::Ref<foundation::Object> made
        = manager->waveformImageForSize(width, height, firstFrame, endFrame, isPlaying);
    const auto* picture = dynamic_cast<const WaveformImage*>(made.get());
    // Nothing is cached here, so the next request tries again.
    if (!picture)
        return QImage();
    m_entries.push_front(Entry { key, peaks, picture->image() });
    m_bytes += std::size_t(picture->image().sizeInBytes());
    // The newest picture stays even if it alone exceeds the byte limit.
    while (m_entries.size() > 1 && (m_entries.size() > kCapacity || m_bytes > kCapacityBytes)) {
        m_bytes -= std::size_t(m_entries.back().image.sizeInBytes());
        m_entries.pop_back();
    }
    return picture->image();
}

QImage WaveformImageCache::image(AudioSource& source, float width, float height)
{
    return image(source, width, height, 0, source.lengthInFrames(), false);
}
