#pragma once
// Interface object of one row (track) of a song. A new row gets its standard
// content: seven row parameters and a volume and a pan envelope. The row holds
// the interface objects of its parameter list, envelopes and effects.
#include <cstdint>
#include <string>
#include <vector>

#include "Document/CRow.h"
#include "Foundation/ChildHolds.h"
#include "Foundation/Coding.h"
#include "Foundation/Image.h"
#include "Foundation/Object.h"
#include "Foundation/Ref.h"

namespace foundation {
class KeyedUnarchiver;
} // namespace foundation

class Envelope;
class LoopEffect;
class LoopModel;
class LoopParameter;
class LoopParameterList;
class LoopTimeslice;
class RowInstance;

class LoopRow : public foundation::Object, public foundation::Coding {
public:
    // The song file's record of this class: see SongArchive.
    std::vector<std::string> archiveClassNames() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static foundation::Ref<foundation::Object> decodeWithCoder(foundation::KeyedUnarchiver& coder);

    // A new row with its standard parameters and envelopes.
    static foundation::Ref<LoopRow> create(const std::string& name = "");
    // The inner row's interface object: the existing one, or a new one that
    // adds no content of its own.
    static foundation::Ref<LoopRow> wrap(const loop::CRowRef& row);
    ~LoopRow() override;

    const loop::CRowRef& rowRef() const { return m_data; }
    std::string description() const;
    // Removes every effect and envelope and installs new standard envelopes;
    // parameter values stay.
    void resetState();

    const std::vector<foundation::Ref<RowInstance>>& tempRowInstances() const { return m_tempRowInstances; }
    void setTempRowInstances(std::vector<foundation::Ref<RowInstance>> rowInstances);
    foundation::Image* image() const { return m_image.get(); }
    void setImage(foundation::Image* image) { m_image = image; }
    // Only rows made with create() have one.
    LoopTimeslice* scriptTimeslice() const { return m_scriptTimeslice.get(); }

    LoopModel* model() const;
    void setModel(LoopModel* model);
    std::string name() const;
    void setName(const std::string& name);
    bool selected() const;
    void setSelected(bool selected);
    bool hasExplicitName() const;
    void setHasExplicitName(bool value);
    bool hasExplicitImage() const;
    void setHasExplicitImage(bool value);
    bool needsUIRefresh() const;
    void setNeedsUIRefresh(bool value);
    bool isAudible() const;
    void setIsAudible(bool value);
    bool showEnvelopes() const;
    void setShowEnvelopes(bool value);
    bool bypassEffects() const;
    void setBypassEffects(bool value);
    LoopParameterList* parameters() const;
    void setParameters(LoopParameterList* parameters);

    float parameterValue(std::uint32_t parameterID) const;
    void setParameterValue(std::uint32_t parameterID, float value);
    std::vector<foundation::Ref<LoopParameter>> arrayWithParameters() const;

    std::uint32_t numberOfEnvelopes() const;
    std::uint32_t numberOfVisibleEnvelopes() const;
    Envelope* envelopeAtIndex(std::uint32_t index) const;
    Envelope* envelopeForParameter(const LoopParameter* parameter) const;
    // The envelope of a row parameter (one of no effect).
    Envelope* envelopeForParameterID(std::uint32_t parameterID) const;
    void appendEnvelope(Envelope* envelope);
    void insertEnvelope(Envelope* envelope, std::uint32_t index);
    // The former index; the hold on the envelope is given back.
    std::uint32_t removeEnvelope(Envelope* envelope);
    std::uint32_t indexOfEnvelope(const Envelope* envelope) const;
    std::vector<foundation::Ref<Envelope>> arrayWithEnvelopes() const;

    std::uint32_t numberOfEffects() const;
    LoopEffect* effectAtIndex(std::uint32_t index) const;
    void appendEffect(LoopEffect* effect);
    void insertEffect(LoopEffect* effect, std::uint32_t index);
    // The former index; the effect's custom window is closed and the hold given back.
    std::uint32_t removeEffect(LoopEffect* effect);
    std::uint32_t indexOfEffect(const LoopEffect* effect) const;
    void moveEffect(LoopEffect* effect, std::uint32_t index);
    std::vector<foundation::Ref<LoopEffect>> arrayWithEffects() const;

    std::size_t holdCount(const foundation::Object* child) const;

protected:
    explicit LoopRow(const loop::CRowRef& ref);

private:
    void addStandardParameters();
    void addStandardEnvelopes();

    loop::CRowRef m_data;
    foundation::Ref<foundation::Image> m_image;
    foundation::Ref<LoopTimeslice> m_scriptTimeslice;
    std::vector<foundation::Ref<RowInstance>> m_tempRowInstances;
    // Parameter list, envelopes and effects.
    mutable foundation::ChildHolds m_childHolds;
};
