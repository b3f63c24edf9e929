#pragma once
// Interface object of an audio section: a source played from a beat, as a
// loop that follows the tempo or as a one-shot of fixed seconds. The engine
// takes the inner section through sectionRef() and may keep it longer.
#include <cstdint>
#include <string>

#include "Document/CAudioSection.h"
#include "Document/SequencedObject.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Plinthe/Sources/AudioSource.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopModel;

class AudioSection : public SequencedObject {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    static foundation::Ref<AudioSection> create();
    // The mode follows the source's kind; a source is required.
    static foundation::Ref<AudioSection> create(AudioSource* source, double position, double duration);
    static foundation::Ref<AudioSection> wrap(const loop::CAudioSectionRef& section);
    ~AudioSection() override;

    loop::CAudioSectionRef sectionRef() const;

    foundation::Ref<SequencedObject> copy() const override;
    std::string description() const override;
    // The source's file name.
    std::string toolTip() const;

    AudioSource* audioSource() const;
    // Leaves the mode as it is.
    void setAudioSource(AudioSource* source);
    void makeOneshotWithDuration(double seconds);
    std::uint8_t mode() const;
    void setMode(std::uint8_t mode);
    float transpose() const;
    void setTranspose(float transpose);
    float speedMultiplier() const;
    // 0 means 1.0.
    void setSpeedMultiplier(float speed);
    double offset() const;
    void setOffset(double beats);
    double offsetSeconds() const;
    void setOffsetSeconds(double seconds);
    double durationSeconds() const;
    void setDurationSeconds(double seconds);
    void setDuration(double beats, LoopModel* model);
    void setOffset(double beats, LoopModel* model);
    using SequencedObject::setDuration;

    float animationValue() const { return m_animationValue; }
    // Limited to 0.0 ... 1.0.
    void setAnimationValue(float value);
    void incrementAnimationValue() { setAnimationValue(m_animationValue + 0.1f); }

    // Playback-rate ratio from the whole semitones of the transpose and the
    // shift from the source's root note to the key; the position is not used.
    float pitchAt(double position, std::int32_t globalKey) const;

protected:
    explicit AudioSection(const loop::CSequencedObjectRef& ref);

private:
    loop::CAudioSection& section() const;

    float m_animationValue = 1.0f;
    mutable foundation::ChildHolds m_sourceHold;
};
