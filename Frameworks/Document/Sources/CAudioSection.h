#pragma once
// A region of audio on a row: a loop or one-shot of a source placed at a beat.
// Shared with the playback engine and the recorder together with
// CSequencedObject: keep the order of the fields and operations as it is.
#include <cmath>
#include <cstdint>

#include "Document/CSequencedObject.h"
#include "Plinthe/Sources/IAudioSource.h"

namespace loop {

class CAudioSection : public CSequencedObject {
public:
    // Modes: a one-shot keeps its length and offset in seconds, the others in beats.
    enum : std::uint8_t { kModeOneShot = 0, kModeLoop = 1, kModeOther = 2 };

    CAudioSection();
    // The mode follows the source's kind.
    CAudioSection(const IAudioSourceRef& source, double position, double duration);
    CAudioSection(const CAudioSection& other);
    ~CAudioSection() override;

    double getDuration() const override;
    void setDuration(double beats) override;
    double getEnd() const override;

    const IAudioSourceRef& getAudioSource() const { return m_audioSource; }
    std::uint8_t getMode() const { return m_mode; }
    void setMode(std::uint8_t mode) { m_mode = mode; }
    float getTranspose() const { return m_transpose; }
    void setTranspose(float transpose) { m_transpose = transpose; }
    float getSpeedMultiplier() const { return m_speedMultiplier; }
    // The multiplier divides the source length, so 0, negative or NaN mean 1.0.
    void setSpeedMultiplier(float speed) { m_speedMultiplier = speed > 0.0f && std::isfinite(speed) ? speed : 1.0f; }

    double getDurationSeconds() const;
    void setDurationSeconds(double seconds);
    // As setDuration, converting a one-shot's length through the given song.
    void setDurationWithModel(double beats, const CLoopModelRef& model);
    double getOffset() const;
    void setOffset(double beats);
    double getOffsetSeconds() const;
    void setOffsetSeconds(double seconds);
    void setOffsetWithModel(double beats, const CLoopModelRef& model);
    void setAudioSource(const IAudioSourceRef& source);
    // Makes the section a one-shot of the given length, without notifying anyone.
    void makeOneshotWithDuration(double seconds);
    CLoopModel* getModel() const;
    // Tells the owning row instance that its pattern's audible duration changed.
    void durationChanged();

protected:
    IAudioSourceRef m_audioSource;
    std::uint8_t m_mode;
    float m_transpose;
    double m_offset;
    double m_durationSeconds;
    double m_offsetSeconds;
    float m_speedMultiplier;

private:
    CLoopModel& requireModel() const;
};

} // namespace loop
