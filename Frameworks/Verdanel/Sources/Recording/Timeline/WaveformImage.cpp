/*
 * Paints waveform peaks into a transparent picture, column by column and lane by lane, and
 * registers that painter with PeaksManager. After install(), the manager's image maker calls
 * draw() and wraps the result in a WaveformImage, the type by which receivers can recognise it.
 */
#include "Verdanel/Recording/Timeline/WaveformImage.h"

#include <algorithm>
#include <cmath>

#include "Plinthe/Peaks/PeaksManager.h"

QImage WaveformImage::draw(const WaveformData& waveform, const LoopColor& color)
{
    const int width = static_cast<int>(waveform.columns);
    // A height of 0.3 rounds to 0, which would make a null image, hence at least one row.
    const int height = std::max(1, static_cast<int>(std::lround(waveform.height)));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setText(QStringLiteral("name"), QStringLiteral("waveform"));
    if (waveform.isEmpty())
        return image;
    // Pixels are written straight into the scan lines, so the colour must already be premultiplied
    // as the image format expects.
    const QRgb ink = qPremultiply(QColor::fromRgbF(color.red, color.green, color.blue, color.alpha).rgba());
    const int channels = static_cast<int>(waveform.channels);
    // For a height of 100 and two channels a lane is 50 and half is 24, so a full-scale bar in the
    // first lane covers rows 1 to 48.
    const float lane = float(height) / float(channels);
    // A pixel of room above and below each lane, so neighbouring lanes never touch.
    const float half = std::max(lane / 2.0f - 1.0f, 0.5f);
    for (int c = 0; c < channels; ++c) {
        const float middle = lane * (float(c) + 0.5f);
        const int laneTop = static_cast<int>(std::floor(lane * float(c)));
        const int laneBottom = std::min(height, static_cast<int>(std::ceil(lane * float(c + 1))));
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(c) * waveform.columns + std::size_t(x);
            const float high = std::clamp(waveform.maximums[at], -1.0f, 1.0f);
            const float low = std::clamp(waveform.minimums[at], -1.0f, 1.0f);
            // Rows count downward, so the maximum gives the top edge.
            int y0 = static_cast<int>(std::floor(middle - high * half));
            int y1 = static_cast<int>(std::ceil(middle - low * half));
            // Silence still shows as the lane's centre line.
            y1 = std::max(y1, y0 + 1);
            // The top stops one row short of the lane's end, which leaves room for a bar of at
            // least one row.
            y0 = std::clamp(y0, laneTop, laneBottom - 1);
            y1 = std::clamp(y1, y0 + 1, laneBottom);
            for (int y = y0; y < y1; ++y)
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = ink;
        }
    }
    return image;
}

void WaveformImage::install()
{
    // The static initialiser runs once, so repeated calls do not register the maker again.
    static const bool installed = [] {
        PeaksManager::setImageMaker([](const WaveformData& waveform, const LoopColor& color, float,
                                        bool) -> foundation::Ref<foundation::Object> {
            return foundation::Ref<foundation::Object>(new WaveformImage(draw(waveform, color)));
        });
        return true;
    }();
    (void)installed;
}
