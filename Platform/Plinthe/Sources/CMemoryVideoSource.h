#pragma once
// A video source described in memory: rate, drop-frame flag, length and an
// optional sound. For tests and for movies whose data another layer decodes.
#include <string>

#include "Plinthe/Sources/IVideoSource.h"

namespace loop {

class CMemoryVideoSource : public IVideoSource {
public:
    CMemoryVideoSource(double frameRate, bool dropFrame, double lengthInSeconds, std::string url = {});
    ~CMemoryVideoSource() override;

    std::string getURL() const override { return m_url; }
    double getFrameRate() const override { return m_frameRate; }
    bool isDropFrame() const override { return m_dropFrame; }
    double getLengthInSeconds() const override { return m_lengthInSeconds; }
    IAudioSourceRef getAudioSource() const override { return m_audio; }

    void setAudioSource(const IAudioSourceRef& audio) { m_audio = audio; }

private:
    double m_frameRate;
    bool m_dropFrame;
    double m_lengthInSeconds;
    std::string m_url;
    IAudioSourceRef m_audio;
};

} // namespace loop
