#pragma once
// Interface object of a video section: a movie placed on the song's video
// sequence, with the sequence that holds the movie's own sound.
#include <cstdint>
#include <string>

#include "Document/CVideoSection.h"
#include "Document/SequencedObject.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Movie.h"
#include "Plinthe/Sources/VideoSource.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopSequence;

class VideoSection : public SequencedObject {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // A section with an empty audio sequence.
    static foundation::Ref<VideoSection> create();
    static foundation::Ref<VideoSection> create(VideoSource* source, double position, double duration);
    // The inner section's interface object: the existing one, or a new one.
    static foundation::Ref<VideoSection> wrap(const loop::CVideoSectionRef& section);
    ~VideoSection() override;

    loop::CVideoSectionRef videoSectionRef() const;

    // Shares the video source and the audio sequence with this section.
    foundation::Ref<SequencedObject> copy() const override;
    std::string description() const override;

    VideoSource* videoSource() const;
    void setVideoSource(VideoSource* source);
    double durationSeconds() const;
    void setDurationSeconds(double seconds);
    std::int32_t QTTrackID() const;
    double frameRate() const;
    bool isDropFrame() const;
    // Made once, on first use, and kept when the source changes; null while
    // the source offers no movie.
    foundation::Movie* movie();
    LoopSequence* audioSequence() const;
    // A sequence is required.
    void setAudioSequence(LoopSequence* sequence);

protected:
    explicit VideoSection(const loop::CSequencedObjectRef& ref);

private:
    loop::CVideoSection& section() const;

    foundation::Ref<VideoSource> m_videoSource;
    foundation::Ref<foundation::Movie> m_movie;
    mutable foundation::ChildHolds m_audioSequenceHold;
};
