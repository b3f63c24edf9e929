#pragma once
// A track of the song: its name and display flags, its parameters, the
// envelopes that automate them and its effects in processing order.
#include <vector>

#include "Document/DocumentTypes.h"
#include "Plinthe/Support/CObjectiveCWrappedObject.h"
#include "Zeltrix/CString.h"

namespace loop {

class CRow : public CObjectiveCWrappedObject {
public:
    // IDs of the standard row parameters.
    enum : unsigned long {
        kVolumeParameter = 0,
        kPanParameter = 1,
        kMuteParameter = 2,
        kSoloParameter = 3,
        kBypassParameter = 4,
        kTransposeParameter = 5,
        kTempoParameter = 6,
    };

    CRow();
    explicit CRow(const zeltrix::CString& name);
    CRow(const CRow&) = delete;
    CRow& operator=(const CRow&) = delete;
    // Clears the back pointers that still name this row.
    ~CRow() override;

    CLoopModel* getModel() const { return m_model; }
    void setModel(const CLoopModelRef& model) { m_model = model.getPtr(); }
    const zeltrix::CString& getName() const { return m_name; }
    void setName(const zeltrix::CString& name) { m_name = name; }
    bool getSelected() const { return m_selected; }
    void setSelected(bool value) { m_selected = value; }
    bool getNeedsUIRefresh() const { return m_needsUIRefresh; }
    void setNeedsUIRefresh(bool value) { m_needsUIRefresh = value; }
    bool getHasExplicitName() const { return m_hasExplicitName; }
    void setHasExplicitName(bool value) { m_hasExplicitName = value; }
    bool getHasExplicitImage() const { return m_hasExplicitImage; }
    void setHasExplicitImage(bool value) { m_hasExplicitImage = value; }
    bool getShowEnvelopes() const { return m_showEnvelopes; }
    void setShowEnvelopes(bool value) { m_showEnvelopes = value; }
    bool getBypassEffects() const { return m_bypassEffects; }
    void setBypassEffects(bool value) { m_bypassEffects = value; }
    bool getIsAudible() const { return m_isAudible; }
    void setIsAudible(bool value) { m_isAudible = value; }

    const CParameterListRef& getParameterList() const { return m_parameterList; }
    // Does not set the list's row pointer.
    void setParameterList(const CParameterListRef& list);

    unsigned getNumberOfEnvelopes() const { return static_cast<unsigned>(m_envelopes.size()); }
    const CEnvelopeRef& getEnvelopeAtIndex(unsigned index) const;
    // The first envelope of the parameter's ID whose effect is the parameter's,
    // or of the same component.
    const CEnvelopeRef& getEnvelopeForParameter(const CParameterRef& parameter) const;
    // The first row-parameter envelope (no effect) of the ID.
    const CEnvelopeRef& getEnvelopeForParameterID(unsigned long ID) const;
    void appendEnvelope(const CEnvelopeRef& envelope);
    // A row-parameter envelope of the tempo parameter becomes the song's tempo
    // map; it must then be a CTempoMap.
    void insertEnvelopeAtIndex(const CEnvelopeRef& envelope, unsigned index);
    // Throws CParamException "envelope doesn't exist" when absent.
    unsigned removeEnvelope(const CEnvelopeRef& envelope);
    unsigned getIndexOfEnvelope(const CEnvelopeRef& envelope) const;

    unsigned getNumberOfEffects() const { return static_cast<unsigned>(m_effects.size()); }
    const CEffectRef& getEffectAtIndex(unsigned index) const;
    void appendEffect(const CEffectRef& effect);
    void insertEffectAtIndex(const CEffectRef& effect, unsigned index);
    // Throws CParamException "effect doesn't exist" when absent.
    unsigned removeEffect(const CEffectRef& effect);
    unsigned getIndexOfEffect(const CEffectRef& effect) const;
    // The index counts in the list without the effect.
    void moveEffect(const CEffectRef& effect, unsigned index);

protected:
    CLoopModel* m_model;
    zeltrix::CString m_name;
    bool m_selected;
    bool m_needsUIRefresh;
    bool m_hasExplicitName;
    bool m_hasExplicitImage;
    bool m_showEnvelopes;
    bool m_bypassEffects;
    bool m_isAudible;
    std::vector<CEnvelopeRef> m_envelopes;
    std::vector<CEffectRef> m_effects;
    CParameterListRef m_parameterList;

private:
    bool isTempoEnvelope(const CEnvelopeRef& envelope) const;
};

extern const CEffectRef kNullEffectRef;

} // namespace loop
