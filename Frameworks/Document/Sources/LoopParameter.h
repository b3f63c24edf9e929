#pragma once
// Interface object of one parameter of a row or an effect.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Document/CParameter.h"
#include "Foundation/Coding.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"
#include "Foundation/WeakRef.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class LoopEffect;
class LoopParameterList;

class LoopParameter : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    static foundation::Ref<LoopParameter> create();
    // Each value is stored as given, never limited to the range.
    static foundation::Ref<LoopParameter> create(std::uint32_t parameterID, const std::string& name, float value,
        float minimum, float maximum, std::uint32_t unitType);
    // The inner parameter's interface object: the existing one, or a new one.
    static foundation::Ref<LoopParameter> wrap(const loop::CParameterRef& parameter);
    ~LoopParameter() override;

    const loop::CParameterRef& parameterRef() const { return m_data; }

    // A copy with the same local effect.
    foundation::Ref<LoopParameter> copy() const;
    std::string description() const;
    // Same ID and either both row parameters or effects of the same component.
    bool isEqualToParameter(const LoopParameter* other) const;
    // Whole values only: indexed, boolean, semitone, MIDI-note and pan units.
    bool isIntegral() const;

    std::uint32_t parameterID() const;
    void setParameterID(std::uint32_t parameterID);
    // Empty when the parameter has no name.
    std::string name() const;
    void setName(const std::string& name);
    LoopParameterList* owner() const;
    void setOwner(LoopParameterList* owner);
    // The local effect, else the owner list's effect.
    LoopEffect* effect() const;
    LoopEffect* localEffect() const;
    void setEffect(LoopEffect* effect);
    std::uint32_t unitType() const;
    void setUnitType(std::uint32_t unitType);
    float value() const;
    // Finite values only: not a number is ignored, an infinity becomes the range's end.
    void setValue(float value);
    float minimumValue() const;
    void setMinimumValue(float value);
    float maximumValue() const;
    void setMaximumValue(float value);
    bool automated() const;
    void setAutomated(bool automated);
    bool tempoLinked() const;
    void setTempoLinked(bool linked);
    float tempoAtLinkTime() const;
    // A tempo that is not finite is ignored.
    void setTempoAtLinkTime(float tempo);

    // The value names of an indexed parameter as the effect editors last learnt them from the
    // engine; nothing while they are not known. Not stored with the song.
    const std::optional<std::vector<std::string>>& indexedValueStrings() const { return m_indexedValueStrings; }
    void setIndexedValueStrings(std::optional<std::vector<std::string>> strings)
    {
        m_indexedValueStrings = std::move(strings);
    }

protected:
    explicit LoopParameter(const loop::CParameterRef& ref);

    loop::CParameterRef m_data;
    // An effect's own parameters name it as their local effect while it holds
    // them through its list: a weak link keeps that from becoming a cycle.
    foundation::WeakRef<LoopEffect> m_localEffect;
    // Keeps the inner effect the inner parameter points at alive.
    loop::CEffectRef m_localEffectRef;
    std::optional<std::vector<std::string>> m_indexedValueStrings;
};
