/*
 * Places a video source on a sequence and ties it to a sequence holding the movie's sound. The
 * inner section keeps the source, the audio sequence and the length in seconds, while this object
 * also holds the matching interface objects so that the raw pointers it returns stay valid. The
 * song file stores placement, length and media URL but not the audio sequence. Decoding therefore
 * loads the source first and then rebuilds the sound from it.
 */
#include "Document/VideoSection.h"

#include "Document/AudioSection.h"
#include "Document/CSequence.h"
#include "Document/InterfaceBoundary.h"
#include "Document/LoopSequence.h"
#include "Document/SongCodingContext.h"
#include "Foundation/KeyedArchiver.h"
#include "Foundation/KeyedUnarchiver.h"
#include "Foundation/ParameterAssertion.h"
#include "Plinthe/Sources/MediaManager.h"

using foundation::Ref;

VideoSection::VideoSection(const loop::CSequencedObjectRef& ref)
    : SequencedObject(ref)
{
    // section() casts without a check and relies on this test.
    FOUNDATION_REQUIRE(dynamic_cast<loop::CVideoSection*>(ref.getPtr()));
}

VideoSection::~VideoSection() = default;

Ref<VideoSection> VideoSection::create()
{
    Ref<VideoSection> section(new VideoSection(new loop::CVideoSection()));
    // A new section starts with an empty audio sequence of its own, as setAudioSequence accepts no
    // null.
    Ref<LoopSequence> audioSequence = LoopSequence::create();
    section->setAudioSequence(audioSequence.get());
    return section;
}

Ref<VideoSection> VideoSection::create(VideoSource* source, double position, double duration)
{
    Ref<VideoSection> section = create();
    section->setVideoSource(source);
    section->setPosition(position);
    section->setDuration(duration);
    return section;
}

Ref<VideoSection> VideoSection::wrap(const loop::CVideoSectionRef& section)
{
    if (VideoSection* existing = loop::interfaceOf<VideoSection>(section.getPtr()))
        return Ref<VideoSection>(existing);
    return Ref<VideoSection>(new VideoSection(loop::CSequencedObjectRef(section.getPtr())));
}

loop::CVideoSection& VideoSection::section() const { return static_cast<loop::CVideoSection&>(*m_data); }

loop::CVideoSectionRef VideoSection::videoSectionRef() const { return loop::CVideoSectionRef(&section()); }

Ref<SequencedObject> VideoSection::copy() const
{
    return loop::guarded([&] {
        // The cast to the base class picks the constructor that takes a sequenced object, so the
        // video fields are set one by one below. A field added to the inner section has to be
        // added here too.
        loop::CVideoSectionRef inner(new loop::CVideoSection(static_cast<const loop::CSequencedObject&>(section())));
        inner->setVideoSource(section().getVideoSource());
        inner->setQTTrackID(section().getQTTrackID());
        inner->setDurationSeconds(section().getDurationSeconds());
        // The audio sequence is shared with the original, not duplicated, so a change to its
        // contents shows in both sections.
        inner->setAudioSequence(section().getAudioSequence());
        Ref<VideoSection> copy(new VideoSection(loop::CSequencedObjectRef(inner.getPtr())));
        copy->m_audioSequenceHold.hold(audioSequence());
        copy->m_videoSource = m_videoSource;
        return Ref<SequencedObject>(copy);
    });
}

std::string VideoSection::description() const
{
    VideoSource* source = videoSource();
    const std::string name = source ? source->fileString(0) : std::string("nil");
    return zeltrix::formatString("%s position=%.2f, duration=%.2f beats, selected=%d, name=%s",
        loop::objectAddressText(this).c_str(), position(), duration(), selected() ? 1 : 0, name.c_str());
}

VideoSource* VideoSection::videoSource() const
{
    const loop::IVideoSourceRef& source = section().getVideoSource();
    if (!source)
        return nullptr;
    // The held source is used only while it still matches the inner section's source, which can
    // also be set without going through this object.
    if (m_videoSource && m_videoSource->sourceRef() == source)
        return m_videoSource.get();
    // Otherwise the interface object known to the source itself is looked up; the result is null
    // if there is none or it is not a VideoSource.
    auto* existing = static_cast<foundation::Object*>(source->getObjectiveCWrapper());
    return dynamic_cast<VideoSource*>(existing);
}

void VideoSection::setVideoSource(VideoSource* source)
{
    m_videoSource = source;
    section().setVideoSource(source ? source->sourceRef() : loop::IVideoSourceRef());
}

double VideoSection::durationSeconds() const { return section().getDurationSeconds(); }

void VideoSection::setDurationSeconds(double seconds) { section().setDurationSeconds(seconds); }

std::int32_t VideoSection::QTTrackID() const { return static_cast<std::int32_t>(section().getQTTrackID()); }

double VideoSection::frameRate() const
{
    return loop::guarded([&] { return section().getFrameRate(); });
}

bool VideoSection::isDropFrame() const
{
    return loop::guarded([&] { return section().isDropFrame(); });
}

foundation::Movie* VideoSection::movie()
{
    // Made on first use. Without a source or movie instance nothing is kept, so a later call tries
    // again.
    if (!m_movie) {
        const loop::IVideoSourceRef& source = section().getVideoSource();
        const zeltrix::CMovieInstanceRef instance = source ? source->getMovieInstance() : zeltrix::CMovieInstanceRef();
        if (instance)
            m_movie = foundation::Movie::createWithMovie(instance->getMovieHandle());
    }
    return m_movie.get();
}

LoopSequence* VideoSection::audioSequence() const
{
    const loop::CSequenceRef& sequence = section().getAudioSequence();
    if (!sequence)
        return nullptr;
    if (LoopSequence* existing = loop::interfaceOf<LoopSequence>(sequence.getPtr()))
        return existing;
    Ref<LoopSequence> made = LoopSequence::wrap(sequence);
    // The local reference ends with this method, so the section holds the new object to keep the
    // returned pointer valid.
    m_audioSequenceHold.hold(made.get());
    return made.get();
}

void VideoSection::setAudioSequence(LoopSequence* sequence)
{
    FOUNDATION_REQUIRE(sequence);
    // The new sequence is held before the old one is let go, and the old one is looked up before
    // the inner section is changed, because afterwards it can no longer be reached from there.
    m_audioSequenceHold.hold(sequence);
    m_audioSequenceHold.release(loop::interfaceOf<LoopSequence>(section().getAudioSequence().getPtr()));
    loop::guarded([&] { section().setAudioSequence(sequence->sequenceRef()); });
}

std::vector<std::string> VideoSection::archiveClassNames() const
{
    return { "VideoSection", "SequencedObject", "NSObject" };
}

void VideoSection::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    SequencedObject::encodeWithCoder(coder);
    coder.encodeDouble("duration seconds", durationSeconds());
    // The context decides between the whole URL and the bare file name. A section without a source
    // passes no URL.
    VideoSource* source = videoSource();
    coder.encodeURL("url",
        source ? std::optional<std::string>(SongCodingContext::of(coder).mediaReference(source->fileURL()))
               : std::nullopt);
}

namespace {

// The movie's sound, as one one-shot section of the section's audio sequence.
void restoreAudioSequence(VideoSection& section)
{
    foundation::Ref<LoopSequence> audioSequence = LoopSequence::create();
    FOUNDATION_REQUIRE(audioSequence);
    // Set before the early returns, so a section whose source is missing or has no sound still
    // gets an empty sequence.
    section.setAudioSequence(audioSequence.get());
    VideoSource* source = section.videoSource();
    if (!source)
        return;
    foundation::Ref<AudioSource> sound = source->audio();
    if (!sound)
        return;
    // Starts at 0 with no duration; the next step gives it the length of the sound.
    foundation::Ref<AudioSection> audioSection = AudioSection::create(sound.get(), 0.0, 0.0);
    FOUNDATION_REQUIRE(audioSection);
    audioSection->makeOneshotWithDuration(sound->lengthInSeconds());
    // For an offline source the section's own length is used, which decodeWithCoder has left as
    // read from the file.
    if (source->offline())
        audioSection->setDurationSeconds(section.durationSeconds());
    audioSequence->addObject(audioSection.get());
}

} // namespace

foundation::Ref<foundation::Object> VideoSection::decodeWithCoder(foundation::KeyedUnarchiver& coder)
{
    // Uses wrap rather than create, which would make an audio sequence that restoreAudioSequence
    // replaces at once.
    foundation::Ref<VideoSection> section = VideoSection::wrap(loop::CVideoSectionRef(new loop::CVideoSection()));
    // Registered before its fields are read, so the coder already knows the object while the rest
    // of its record is decoded.
    coder.registerDecoded(section.get());
    section->initWithCoder(coder);
    if (coder.containsValueForKey("duration seconds"))
        section->setDurationSeconds(coder.decodeFiniteDouble("duration seconds"));
    if (auto url = coder.decodeURL("url")) {
        foundation::Ref<foundation::Object> loaded
            = SongCodingContext::of(coder).loadMediaSourceUsingCoalescePathAndURL(*url, MediaManager::kHintVideo);
        // Media that loads as something other than a video source gives null, and the section is
        // left without a source.
        auto* source = dynamic_cast<VideoSource*>(loaded.get());
        section->setVideoSource(source);
        // An available movie's real length overrides the stored one: with 12.0 in the file and a
        // movie of 11.5 seconds the section gets 11.5, but an offline source leaves 12.0. This
        // must precede restoreAudioSequence, which may read the length.
        if (source && !source->offline())
            section->setDurationSeconds(source->lengthInSeconds());
        restoreAudioSequence(*section);
    }
    return section;
}
