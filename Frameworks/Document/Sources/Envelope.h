#pragma once
// Interface object of an automation envelope: a sequence of points for one
// parameter, with its drawing colour, visibility and neutral line.
#include <cstdint>
#include <string>

#include "Document/CEnvelope.h"
#include "Document/LoopSequence.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Color.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class EnvelopePoint;
class LoopEffect;
class LoopModel;
class LoopParameter;
class LoopRow;

class Envelope : public LoopSequence {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // No points, the default colour, visible.
    static foundation::Ref<Envelope> create();
    // As create(), with the range and one linear point at 0.0 of the initial value.
    static foundation::Ref<Envelope> create(float minimum, float maximum, float initialValue);
    // The inner envelope's interface object: the existing one, or a new one
    // without colour and not visible.
    static foundation::Ref<Envelope> wrap(const loop::CEnvelopeRef& envelope);
    ~Envelope() override;

    loop::CEnvelopeRef envelopeRef() const;
    std::string description() const override;

    std::uint32_t parameterID() const;
    LoopParameter* parameter() const;
    // Also decides the neutral line: the default row gain or pan for row
    // parameters 0 and 1, none otherwise.
    void setParameter(LoopParameter* parameter);
    LoopEffect* effect() const;
    LoopRow* row() const;
    LoopModel* model() const;
    std::uint32_t unitType() const;
    bool isIntegral() const;
    bool isTempoEnvelope() const;
    // Sudden for stepped units, linear otherwise.
    std::uint8_t defaultCurveType() const;

    std::string primaryLabel() const;
    void setPrimaryLabel(const std::string& label);
    std::string secondaryLabel() const;
    void setSecondaryLabel(const std::string& label);
    float minimumValue() const;
    void setMinimumValue(float value);
    float maximumValue() const;
    void setMaximumValue(float value);
    // The value of the first point; the envelope must have one.
    float initialValue() const;
    void setInitialValue(float value);

    foundation::Color* backgroundColor() const { return m_backgroundColor.get(); }
    void setBackgroundColor(foundation::Color* color) { m_backgroundColor = color; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool hasCenterValue() const { return m_hasCenterValue; }
    float centerValue() const { return m_centerValue; }
    // A last level that no value equals: the next value is sent whatever it is.
    static constexpr float kUnknownPlaybackLevel = -1000.0f;
    float lastPlaybackLevel() const { return m_lastPlaybackLevel; }
    void setLastPlaybackLevel(float level) { m_lastPlaybackLevel = level; }

    std::uint32_t numberOfEnvelopePoints() const { return numberOfObjects(); }
    EnvelopePoint* envelopePointAtIndex(std::uint32_t index) const;

protected:
    explicit Envelope(const loop::CSequenceRef& ref);
    foundation::Ref<LoopSequence> makeEmpty() const override;
    LoopModel* songForLocking() const override { return model(); }

private:
    loop::CEnvelope& envelope() const;
    EnvelopePoint* initialPoint() const;

    foundation::Ref<foundation::Color> m_backgroundColor;
    bool m_visible = false;
    float m_lastPlaybackLevel = 0.0f;
    float m_centerValue = 0.0f;
    bool m_hasCenterValue = false;
    foundation::ChildHolds m_parameterHold;
};
