#pragma once
// The waveform side of an audio source: makes its peaks in the background on
// first use, posts LoopDidUpdateAudioWaveform when they arrive, measures them
// for a picture of any size, and keeps the colour and opacity it is drawn
// with. Main thread only; the picture itself comes from the image maker the
// user interface installs.
#include <cstdint>
#include <functional>
#include <memory>

#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Plinthe/Peaks/WaveformData.h"
#include "Plinthe/Sources/IAudioSource.h"
#include "Plinthe/Support/LoopConstants.h"

class PeaksManager : public foundation::Object {
public:
    using ImageMaker = std::function<foundation::Ref<foundation::Object>(
        const WaveformData& waveform, const LoopColor& color, float opacity, bool isPlaying)>;

    explicit PeaksManager(const loop::IAudioSourceRef& source);
    ~PeaksManager() override;

    // The peaks once made; until then null, and the first call starts making them.
    loop::CPeaksRef peaks();
    bool isMakingPeaks() const;
    // Peaks from elsewhere (a stored cache); announced like peaks made here.
    void setPeaks(const loop::CPeaksRef& peaks);

    // The extremes of frames firstFrame to endFrame (excluded) in round(width)
    // columns; empty while the peaks are not there yet.
    WaveformData waveformForSize(float width, float height, std::uint64_t firstFrame, std::uint64_t endFrame);
    // The whole source.
    WaveformData waveformForSize(float width, float height);
    // The picture of the same, or null without an image maker or peaks.
    foundation::Ref<foundation::Object> waveformImageForSize(
        float width, float height, std::uint64_t firstFrame, std::uint64_t endFrame, bool isPlaying);
    foundation::Ref<foundation::Object> waveformImageForSize(float width, float height);
    static void setImageMaker(ImageMaker maker);

    LoopColor waveformColor() const { return m_color; }
    void setWaveformColor(const LoopColor& color) { m_color = color; }
    float waveformOpacity() const { return m_opacity; }
    void setWaveformOpacity(float opacity) { m_opacity = opacity; }

private:
    // Shared with the task that delivers the peaks, which may outlive the manager.
    struct Progress {
        bool mMaking = false;
        loop::IFileRef mFailedFile; // the file whose peaks could not be made
    };
    static void announce(const loop::IAudioSourceRef& source);

    loop::IAudioSourceRef m_source;
    std::shared_ptr<Progress> m_progress;
    LoopColor m_color = LoopWaveformColor;
    float m_opacity = LoopWaveformOpacity;
};
