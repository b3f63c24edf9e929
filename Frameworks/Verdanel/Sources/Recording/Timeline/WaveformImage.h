#pragma once
// A waveform picture as the loop-media layer's peaks manager hands it out: for every pixel
// column a bar from the smallest to the largest sample, one lane per channel, in the source's
// waveform colour on a clear ground. Installing it makes the peaks manager draw these.
#include <QImage>

#include "Foundation/Object.h"
#include "Plinthe/Peaks/WaveformData.h"
#include "Plinthe/Support/LoopConstants.h"

class WaveformImage : public foundation::Object {
public:
    explicit WaveformImage(QImage image)
        : m_image(std::move(image))
    {
    }

    const QImage& image() const { return m_image; }

    // Pictures carry the name "waveform" (so recorded drawing tells them from theme art).
    static QImage draw(const WaveformData& waveform, const LoopColor& color);
    // Makes the peaks manager draw its pictures with draw(); once per process is enough.
    static void install();

private:
    QImage m_image;
};
