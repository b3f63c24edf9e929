#pragma once
// A movie placed on the song's video sequence. Its length is kept in seconds;
// in beats it follows the song's tempo map. Its sound lives in an audio
// sequence of its own.
#include <cstdint>

#include "Document/CSequencedObject.h"
#include "Plinthe/Sources/IVideoSource.h"

namespace loop {

class CVideoSection : public CSequencedObject {
public:
    CVideoSection();
    explicit CVideoSection(const CSequencedObject& object);
    CVideoSection(const IVideoSourceRef& source, double position, double duration);
    ~CVideoSection() override;

    // Also hands the new owner's song to the audio sequence.
    void setOwner(const CSequenceRef& owner) override;
    // Beats from the song's start for the length in seconds; the stored
    // duration while the section belongs to no song.
    double getDuration() const override;
    // Does nothing: the length in beats follows from the seconds.
    void setDuration(double duration) override;

    const IVideoSourceRef& getVideoSource() const { return m_videoSource; }
    void setVideoSource(const IVideoSourceRef& source) { m_videoSource = source; }
    long getQTTrackID() const { return m_qtTrackID; }
    void setQTTrackID(long trackID) { m_qtTrackID = static_cast<std::int32_t>(trackID); }
    double getDurationSeconds() const { return m_durationSeconds; }
    void setDurationSeconds(double seconds) { m_durationSeconds = seconds; }
    const CSequenceRef& getAudioSequence() const { return m_audioSequence; }
    void setAudioSequence(const CSequenceRef& sequence);
    // Both throw CNullPointerException when the section has no source.
    double getFrameRate() const;
    bool isDropFrame() const;

protected:
    IVideoSourceRef m_videoSource;
    std::int32_t m_qtTrackID;
    double m_durationSeconds;
    CSequenceRef m_audioSequence;

private:
    const IVideoSourceRef& requireSource() const;
};

} // namespace loop
