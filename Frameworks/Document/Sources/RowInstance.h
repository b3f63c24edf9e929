#pragma once
// Interface object of a row instance: the sections one row plays in one
// pattern, in position order. Carries the transport layer's playback state.
#include <cstdint>
#include <string>

#include "Document/CRowInstance.h"
#include "Document/LoopSequence.h"
#include "Foundation/Coding.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class AudioSection;
class AudioSource;
class LoopPattern;
class LoopRow;

class RowInstance : public LoopSequence {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    static foundation::Ref<RowInstance> create();
    // Row and pattern must belong to one song.
    static foundation::Ref<RowInstance> create(LoopRow* row, LoopPattern* pattern);
    static foundation::Ref<RowInstance> wrap(const loop::CRowInstanceRef& rowInstance);
    ~RowInstance() override;

    loop::CRowInstanceRef rowInstanceRef() const;

    // The inherited copy, with this row instance's row and pattern.
    foundation::Ref<LoopSequence> copy() const override;

    // Neither is held.
    LoopRow* row() const;
    void setRow(LoopRow* row);
    LoopPattern* pattern() const;
    void setPattern(LoopPattern* pattern);
    bool hasLongOneShots() const;
    // Adapts the sections of the source to its kind after its file changed;
    // true when any section uses the source.
    bool didRenameAudioSource(AudioSource* source);

    // Playback state of the transport layer; the section is held so it stays
    // valid for as long as the transport names it.
    AudioSection* lastPlayedSection() const { return m_lastPlayedSection.get(); }
    void setLastPlayedSection(AudioSection* section);
    float lastPlayedOffset() const { return m_lastPlayedOffset; }
    void setLastPlayedOffset(float offset) { m_lastPlayedOffset = offset; }
    float lastPlayedPitch() const { return m_lastPlayedPitch; }
    void setLastPlayedPitch(float pitch) { m_lastPlayedPitch = pitch; }
    double lastPlayedOneShotDuration() const { return m_lastPlayedOneShotDuration; }
    void setLastPlayedOneShotDuration(double duration) { m_lastPlayedOneShotDuration = duration; }
    bool startingPlayback() const { return m_startingPlayback; }
    void setStartingPlayback(bool starting) { m_startingPlayback = starting; }

protected:
    explicit RowInstance(const loop::CSequenceRef& ref);
    foundation::Ref<LoopSequence> makeEmpty() const override;
    std::string descriptionHeader() const override;
    const char* descriptionItemLabel() const override { return ""; }

private:
    loop::CRowInstance& rowInstance() const;
    std::uint32_t countLongSections() const;

    foundation::Ref<AudioSection> m_lastPlayedSection;
    float m_lastPlayedOffset = 0.0f;
    float m_lastPlayedPitch = 0.0f;
    double m_lastPlayedOneShotDuration = 0.0;
    bool m_startingPlayback = false;
};
