#pragma once
// An audio source whose lengths and kind are given rather than read from a
// file: for previews built in memory and for tests.
#include <string>

#include "Plinthe/Sources/IAudioSource.h"

namespace loop {

class CMemoryAudioSource : public IAudioSource {
public:
    CMemoryAudioSource(double lengthInBeats, double lengthInSeconds, std::int32_t kind, std::string url = {});
    ~CMemoryAudioSource() override;

    std::string getURL() const override { return m_url; }
    double getLengthInBeats() const override { return m_lengthInBeats; }
    double getLengthInSeconds() const override { return m_lengthInSeconds; }
    std::int32_t getKind() const override { return m_kind; }
    std::int32_t getMidiRootNote() const override { return m_midiRootNote; }

    void setURL(const std::string& url) { m_url = url; }
    void setLengthInSeconds(double seconds) { m_lengthInSeconds = seconds; }
    void setKind(std::int32_t kind) { m_kind = kind; }
    void setMidiRootNote(std::int32_t note) { m_midiRootNote = note; }

private:
    double m_lengthInBeats;
    double m_lengthInSeconds;
    std::int32_t m_kind;
    std::int32_t m_midiRootNote = 60;
    std::string m_url;
};

} // namespace loop
