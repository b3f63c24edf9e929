#pragma once
// Stands in for an audio file that could not be loaded. It keeps the file
// reference, so that saving the song again loses nothing; it has no audio.
#include <string>

#include "Plinthe/Sources/IAudioSource.h"

namespace loop {

class COfflineAudioSource : public IAudioSource {
public:
    explicit COfflineAudioSource(std::string url);
    ~COfflineAudioSource() override;

    std::string getURL() const override { return m_url; }
    bool isOffline() const override { return true; }
    double getLengthInBeats() const override { return 0.0; }
    double getLengthInSeconds() const override { return 0.0; }
    std::int32_t getKind() const override { return kKindLoop; }

private:
    std::string m_url;
};

} // namespace loop
